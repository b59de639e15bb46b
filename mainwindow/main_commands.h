#pragma once
// The decisions behind the window's toolbar, its command menu and its status extras that need
// no widget: why a command is not offered, the folder summary, the look of a log line.

#include "mainwindow/listedentry.h"
#include "mainwindow/main_logic.h"

#include <QList>
#include <QString>

// One pane as the command rules see it.
struct TPaneFacts {
    bool Connected = false; // the control connection is up (logging in or logged in)
    PaneActivity Activity = paNotConnected;
    int Selected = 0;  // entries selected in the pane's list
    bool Busy = false; // its component runs a command (a refresh of an idle pane, say)
};

// Why a transfer from `source` into `target` cannot start now, in the user's terms ("Connect the
// right pane first"); empty when it can. sourceIsLeft names the panes; walkRunning: a transfer,
// delete or move runs.
QString TransferRefusal(const TPaneFacts& source, const TPaneFacts& target, bool sourceIsLeft,
                        bool walkRunning);
// The same for a move or a delete of the active pane's selection and for a new folder in the
// active pane.
QString MoveRefusal(const TPaneFacts& pane, bool paneIsLeft, bool walkRunning);
QString DeleteRefusal(const TPaneFacts& pane, bool paneIsLeft, bool walkRunning);
QString NewFolderRefusal(const TPaneFacts& pane, bool paneIsLeft, bool transferRunning);

// Why the two panes' folders cannot be compared now; empty when they can.
QString CompareRefusal(const TPaneFacts& left, const TPaneFacts& right, bool walkRunning);

// The end reports of the walks, one line each: "Transfer done: 3 files copied, 1 not copied,
// 2 skipped" (the counts after the first only when not 0), "Delete done: 4 removed, 1 not
// deleted".
QString TransferDoneLine(int copied, int failed, int skipped);
QString DeleteDoneLine(int removed, int failed);

// A byte count in binary units, one decimal below 10 of a unit: "512 bytes", "1.5 KiB",
// "12 MiB", "3.2 GiB".
QString ReadableSize(qint64 bytes);
// "3 files and 2 folders, 1,536 bytes in total" for a listing's entries (readable: "1.5 KiB in
// total"); links are counted apart when there are any ("3 files, 2 folders and 1 link, ...").
// Only files add to the total; a size that is not a whole number adds nothing.
QString FolderSummary(const QList<TListedEntry>& entries, bool readable, const QLocale& locale);

// The look of a line the engine or the server gave (never Report: walks mark their own).
TLogLineLook LogLineLook(const QString& line, bool engineNote);
