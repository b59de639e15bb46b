#pragma once
// TCopyTask: one pair of logins of the transfer queue, one to the source site and one to the
// target site, each made from the site's whole connection profile. A job is either a batch of
// files of one source folder copied into one target folder (the copy walk, TTransfer, over two
// panes without widgets), or a folder listed on the source and created on the target, whose
// entries the runner queues. The sessions stay logged in between jobs of the same sites.
//
// The task never touches a pane of the window: its two TWalkPane are its own.

#include "mainwindow/transfer.h"
#include "mainwindow/walkpane.h"
#include "sites/settings.h"
#include "transfers/queue_store.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TQueueRunner;

struct TCopyJob {
    enum class Kind { Files, Folder };
    Kind JobKind = Kind::Files;
    TQueueSite SourceSite;
    TQueueSite TargetSite;
    TConnectionProfile Source;
    TConnectionProfile Target;
    bool SourcePassiveElsewhere = false;
    bool TargetPassiveElsewhere = false;
    // Files: the folders both sides work in, and the files (bare names, listed sizes) with the
    // queue items they stand for. Folder: the source folder to list and the target folder to
    // create.
    QString SourceFolder;
    QString TargetFolder;
    QList<TListedEntry> Files;
    QList<qint64> ItemIds;
};

// How a job ended as a whole; the files' own ends came before through OnFileEnded.
struct TCopyJobEnd {
    bool Ok = true;
    QString Why;               // the reply or text of a failure of the job itself
    bool LoginTooMany = false; // a login was refused as one too many (IsTooManyLogins)
    bool TargetSide = false;   // which side that was
    bool Stopped = false;      // Stop ended it
    bool Transient = false;    // tried again whatever the reply says
};

class TCopyTask : public QObject {
    Q_OBJECT
public:
    TCopyTask(int number, const Settings& settings, TQueueRunner& runner,
              QObject* parent = nullptr);
    ~TCopyTask() override;

    int Number() const { return FNumber; }
    bool Busy() const { return FJob.has_value(); }
    const TCopyJob& Job() const { return *FJob; }
    // Sessions logged in (or logging in) to the source and target sites of `job`: a new
    // job for them needs no new login.
    bool HoldsSites(const TQueueSite& source, const TQueueSite& target) const;
    // Logins held now, 0 to 2 per side key.
    bool HoldsSource() const;
    bool HoldsTarget() const;
    const TQueueSite& SourceSite() const { return FSourceSite; }
    const TQueueSite& TargetSite() const { return FTargetSite; }

    // The reply time-out of both sessions (tests shorten it).
    void SetReplyTimeoutMs(int ms);
    // Starts a job; the task must not be Busy.
    void Run(TCopyJob job);
    // Stops the job: the file in flight is cut short, the rest not started; OnJobEnded follows.
    void Stop();
    // Ends both sessions (idle task no longer needed); or those not logged in to these sites.
    void LogOut();
    void LogOutOther(const TQueueSite& source, const TQueueSite& target);

    // The walk's time bounds, shortened by tests.
    TTransfer& Walk() { return *FWalk; }

    std::function<void(const QString& name)> OnFileStarting;
    std::function<void(const QString& name, TWalkFileEnd end, const QString& why)> OnFileEnded;
    std::function<void(const QList<TListedEntry>& entries)> OnFolderListed;
    std::function<void(const TCopyJob& job, const TCopyJobEnd& end)> OnJobEnded;
    std::function<void(const QString& line)> OnLog;

private:
    class TTaskPane;
    class TTaskWindow;
    enum class Phase {
        Idle,
        LoggingIn,
        SourceCwd,
        TargetCwd,
        TargetListing,
        Copying,
        FolderListing,
        FolderMkd,
        FolderCwd,
        Ending
    };
    void BindPane(TTaskPane& pane);
    void LogOutSide(TTaskPane& pane);
    void Advance();
    bool EnsureLogin(TTaskPane& pane, const TConnectionProfile& profile, bool passiveElsewhere,
                     const TQueueSite& site, TQueueSite& held);
    void StartCopy();
    void ListingDone(TTaskPane& pane);
    void DirectoryChanged(TTaskPane& pane);
    void DirectoryCreated(TTaskPane& pane);
    void SessionEnded(TTaskPane& pane);
    void CheckCopyEnded();
    void EndJob(TCopyJobEnd end);
    void Log(const QString& line);

    int FNumber;
    TQueueRunner& FRunner;
    std::unique_ptr<TTaskPane> FSource;
    std::unique_ptr<TTaskPane> FTarget;
    std::unique_ptr<TTaskWindow> FWindow;
    TWalkQueues FQueues;
    QTimer FClock;
    std::unique_ptr<TTransfer> FWalk;
    std::optional<TCopyJob> FJob;
    Phase FPhase = Phase::Idle;
    TQueueSite FSourceSite;
    TQueueSite FTargetSite;
    bool FStopRequested = false;
    bool FTargetListed = false;
    bool FSourceListed = false;
    bool FMkdDone = false;
    bool FCheckPosted = false;
};
