#pragma once
// What becomes of a file the receiving folder's listing already shows.

#include "sites/transfer_options.h"

#include <QtGlobal>

struct TExistingDecision {
    bool Skip = false;
    qint64 ResumeAt = 0; // above 0: REST at this offset on both servers
    bool operator==(const TExistingDecision&) const = default;
};

// Sizes are -1 when not known. A copy already as long as the original counts as complete when
// resuming; a longer one, or an ASCII file (its size changes on the way), is copied whole.
TExistingDecision DecideExisting(TExistingFiles policy, bool binary, qint64 sourceSize, bool exists,
                                 qint64 targetSize);
