// copy and queue run: both run the transfer queue; copy first queues what its line names.

#include "app/cli_session.h"

int TCliSession::Copy() {
    return NotInThisBuild();
}

int TCliSession::QueueRun() {
    return NotInThisBuild();
}
