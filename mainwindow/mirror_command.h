#pragma once
// The window's Mirror command without its widgets: when it is offered, and how a pane's side
// is named for the pair's options and in the queue.

#include "engine/ftp_profile.h"
#include "mainwindow/main_commands.h"
#include "transfers/queue_store.h"

#include <QString>

// Why the active pane's folder cannot be mirrored onto the other pane's folder now; empty when
// it can. The selection does not matter: a mirror takes the whole folder.
QString MirrorRefusal(TPaneFacts source, const TPaneFacts& target, bool sourceIsLeft,
                      bool walkRunning, bool mirrorRunning, bool queueOpen);

// A pane's side: its stored site, else its typed login as "user@host:port" (an IPv6 host in
// brackets).
TQueueSite MirrorQueueSite(const QString& siteName, const TConnectionProfile& profile);
