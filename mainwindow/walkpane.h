#pragma once
// What a walk over two servers (the site-to-site transfer, the delete and move walks) needs of
// a pane and of the window, and the work lists the walks share. The main window implements
// the interfaces over its widgets; tests implement them over two plain TFtp components.

#include "engine/ftp_profile.h"
#include "mainwindow/listedentry.h"
#include "mainwindow/main_logic.h"
#include "mainwindow/transfer_existing.h"

#include <QList>
#include <QString>
#include <QStringList>

class TFtp;
class TPairMemory;
struct Settings;

class TWalkPane {
public:
    virtual ~TWalkPane() = default;
    virtual bool IsLocal() const = 0;
    virtual TFtp& FtpClient() = 0;
    virtual PaneActivity Activity() const = 0;
    virtual void SetActivity(PaneActivity activity) = 0;
    // The folder the pane's last listing reported (the path box's text).
    virtual QString ListedPath() const = 0;
    // The entries of the last listing in the order the list shows them, and the selected ones
    // as indexes into that order.
    virtual const QList<TListedEntry>& Entries() const = 0;
    virtual QList<int> SelectedIndices() const = 0;
    // Status panel 0: a standard text (PaneStatus) or any other text.
    virtual void ShowStatus(int code) = 0;
    virtual void ShowStatusText(const QString& text) = 0;
    // Status panel 0 shows the text until the pane's next action: the pane's listings show
    // "Refreshing directory" and then the text again instead of "Idle".
    virtual void HoldStatusText(const QString& text) = 0;
    // The last complete final reply line the pane's server sent (see TrackReplyLines).
    virtual QString LastReplyLine() const = 0;
    // Adds one whole line to the pane's protocol log.
    virtual void AppendLogLine(const QString& line) = 0;
    // Adds a stop's summary to the log, as the line that ends the walk's part of it (the window
    // highlights it).
    virtual void AppendReportLine(const QString& line) { AppendLogLine(line); }
    // The one-line report of a walk that ran to its end ("Transfer done: 3 files copied"); a
    // pane without a window to show it in drops it.
    virtual void ReportDone(const QString& line) { (void)line; }
    // Hourglass and path box disabled; the activity stays.
    virtual void MarkBusy() = 0;
    // Activity idle, "Idle", default cursor, path box enabled, transfer clock stopped.
    virtual void MarkIdle() = 0;
    // "Refreshing directory" and a full listing; the listing comes back through the window's
    // hand-over.
    virtual void Refresh() = 0;
    // The pane's site lets a site-to-site copy whose data link cannot be protected go over
    // clear data ("PROT C"); without a site, or by default, it does not.
    virtual bool ClearRelayAllowed() const { return false; }
    // The pane's site is a distributed server: its passive replies may name other public hosts
    // than itself. Without a site, or by default, they may not.
    virtual bool PassiveElsewhereAllowed() const { return false; }
    // The pane's whole connection profile: every extra login to its server is made from it.
    TConnectionProfile ConnectionProfile() {
        return SessionProfile(FtpClient(), ClearRelayAllowed());
    }
    // The walk has dropped the pane's connection (Disconnect): the pane shows itself not
    // connected, as when its server closes (ResetPaneSession).
    virtual void ResetSession() = 0;
};

// How one file of a copy ended, for an owner that keeps a record per file (the queue).
enum class TWalkFileEnd {
    Copied,
    Skipped,  // already on the receiver, or on the skip list
    Failed,   // with why, the server's reply in it
    CutShort, // a stop ended it part way; what the receiver holds is kept for resuming
};

// What a walk needs of the window around the two panes.
class TWalkWindow {
public:
    virtual ~TWalkWindow() = default;
    // The text of the program's title ("OrvaFXP" when nothing runs).
    virtual void SetTitle(const QString& title) = 0;
    // The transfer clock's panel (the Local status bar's second panel).
    virtual void ShowClock(const QString& text) = 0;
    // "Use Skip List" in the Options menu.
    virtual bool UseSkipList() const = 0;
    // A message the user closes; walks use it for their end report.
    virtual void ShowMessage(const QString& text) = 0;
    // The preferences in force (transfer mode, ASCII and skip extensions).
    virtual const Settings& CurrentSettings() const = 0;
    // What becomes of a file the receiving folder already has; called from a posted event,
    // never inside an engine event. A window that cannot ask skips the file, as a closed
    // question does.
    virtual TExistingReply AskExisting(const TExistingQuestion&) { return {}; }
    // Which server of a pair of logins goes passive, as a pair check found it; a window
    // without one has none.
    virtual const TPairMemory* PairMemory() const { return nullptr; }
    // The copy's first command for a file (a bare name in the sender's folder) is about to go
    // out; and how that file ended. Every file the walk took up ends exactly once, unless the
    // walk itself ends first (a lost session reports the file in flight as failed).
    virtual void FileStarting(const QString& name) { (void)name; }
    virtual void FileEnded(const QString& name, TWalkFileEnd end, const QString& why) {
        (void)name;
        (void)end;
        (void)why;
    }
};

// The window-wide work lists of the walks; one walk at a time uses them.
struct TWalkQueues {
    QStringList SourceFileQueue; // bare names in the sending server's current folder
    QStringList TargetFileQueue; // the names they are stored under, entry by entry
    QStringList SourceDirQueue;  // full paths on the sending server, first in first out
    QStringList TargetDirQueue;  // the matching full paths on the receiving server
    QString PendingTargetDir;    // the receiving folder being created and entered
    QString LocalBasePath;       // each pane's folder when the walk began, with a separator
    QString RemoteBasePath;

    void ClearQueues() {
        SourceFileQueue.clear();
        TargetFileQueue.clear();
        SourceDirQueue.clear();
        TargetDirQueue.clear();
    }
};
