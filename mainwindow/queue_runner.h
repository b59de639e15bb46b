#pragma once
// TQueueRunner: runs the transfer queue. It takes waiting items from the queue model in order
// and gives them to copy tasks (copy_task.h), each with its own pair of logins, up to
// "Simultaneous transfers" at once and never more logins to a site than its "Maximum logins"
// allow. A folder item is listed by a task, created on the target and replaced by items for its
// entries; files of one folder pair go to a task in batches, so one tree spreads over the pairs.
//
// Every change of an item is written to the queue file (TQueueModel) before the next command
// for it goes out. A transient failure (a lost connection, 421, 425, 426, 450, 451, a size or
// hash mismatch) waits a growing pause and is tried again, at most "Retries" times; a
// permanent one fails the item with the server's reply. A login refused as too many lowers
// that site's cap for this run and the items wait: they never fail for it.
//
// The runner has no widget: the window and the command line bind its events.

#include "mainwindow/transfer_existing.h"
#include "mainwindow/walkpane.h"
#include "sites/settings.h"
#include "transfers/queue_model.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCopyTask;
struct TCopyJob;
struct TCopyJobEnd;

// What the runner needs to log in to an item's site.
struct TQueueSiteLogin {
    TConnectionProfile Profile;
    // The logins the site takes at once, the panes' own sessions counted, and how many of
    // those the panes hold now.
    int MaxLogins = 3;
    int PaneSessions = 0;
    bool PassiveElsewhereAllowed = false;
};

// The login of a site, or nothing when it is not known in this run (a typed login whose
// password is not held since a restart): its items then fail with a text that says so.
using TQueueSiteResolver = std::function<std::optional<TQueueSiteLogin>(const TQueueSite&)>;

struct TQueueRunnerOptions {
    int Simultaneous = 2;
    int Retries = 5;
    // The pause before the n-th retry: first, doubling each time, at most the maximum.
    int FirstRetryPauseMs = 5000;
    int MaxRetryPauseMs = 300000;
    // At most this many files of one folder go to one task at a time.
    int MaxBatch = 64;
    // The skip list ("Use Skip List") applies to queued copies.
    bool UseSkipList = true;
};

// A failure worth trying again: no server reply code in `why` (the connection went, a reply
// did not come, sizes or hashes disagreed), or 421, 425, 426, 450, 451; a login refused for too
// many users is transient too. Permanent: 550, 553 and every other 5xx, a name no command can
// carry, a data link that cannot be protected.
bool IsTransientFailure(const QString& why);
// "421 Too many connections", "530 Sorry, the maximum number of clients (3) ..." and the like:
// a 421 at login, or a 530 whose text speaks of too many or a maximum of connections, users,
// clients or logins.
bool IsTooManyLogins(const QString& reply);
// The pause before retry number `attempt` (1 = the first retry).
int RetryPauseMs(const TQueueRunnerOptions& options, int attempt);

// The queue's progress for the window's title: "OrvaFXP: 12 of 40 files".
QString QueueTitle(int filesDone, int filesTotal);
// The notice when the queue has run empty: how many files were copied and which failed, with
// their replies (the first few, then how many more).
QString QueueDoneText(int copied, const QStringList& failedWithReplies);

class TQueueRunner : public QObject {
    Q_OBJECT
public:
    TQueueRunner(TQueueModel& model, TQueueSiteResolver resolver, QObject* parent = nullptr);
    ~TQueueRunner() override;

    void SetOptions(const TQueueRunnerOptions& options) { FOptions = options; }
    const TQueueRunnerOptions& Options() const { return FOptions; }
    // The preferences a copy runs with (transfer mode, existing files, checks), taken by each
    // task when it starts.
    void SetSettings(const Settings& settings) { FSettings = settings; }

    // Unpauses the queue and runs it until no item waits; more items added meanwhile are run
    // too.
    void Start();
    // Stop: the files in flight are cut short (kept for resuming), the items not started stay
    // waiting, the queue is paused; every session is left ready.
    void Pause();
    // Tasks are at work, or items wait for a retry's pause.
    bool Running() const;

    // A waiting or running item that reads or writes `path` on `site`, the path itself or
    // something under it, or a folder above it.
    std::optional<TQueueItem> ItemUsing(const TQueueSite& site, const QString& path) const;

    // Files finished (done, failed or skipped) and files known so far in this run.
    int FilesDone() const { return FFilesDone; }
    int FilesTotal() const { return FFilesTotal; }

    // --- events, raised when set
    // A line for the log: attempts, pauses, lowered caps, each task's own log.
    std::function<void(const QString&)> OnLog;
    // The queue's progress changed (for the title); at most once per event-loop turn.
    std::function<void()> OnProgress;
    // The queue ran empty (not after Pause): the notice's text.
    std::function<void(const QString&)> OnFinished;
    // A file the receiving folder has already, under "Ask"; the window asks from a posted
    // event. Unset: skipped. "For all" is kept for the rest of this queue's run.
    std::function<TExistingReply(const TExistingQuestion&)> OnAskExisting;

    // Each new task, before its first job (tests shorten its bounds).
    std::function<void(TCopyTask&)> OnTaskCreated;

    // --- used by the tasks
    TExistingReply AskExisting(const TExistingQuestion& question);

private:
    struct TSiteState {
        int Cap = -1; // lowered by a login refused as too many; -1 not lowered
    };
    void SchedulePump();
    void Pump();
    bool StartJob(int row);
    QList<qint64> TakeBatch(int row);
    TCopyTask* TaskFor(const TQueueItem& item, const TQueueSiteLogin& source,
                       const TQueueSiteLogin& target);
    int LoginsHeld(const TQueueSite& site, const TCopyTask* except) const;
    TSiteState& Site(const TQueueSite& site);
    std::optional<qint64> IdOfFile(const TCopyTask& task, const QString& name) const;
    void FileStarting(TCopyTask& task, const QString& name);
    void ItemEnded(qint64 id, TWalkFileEnd end, const QString& why);
    void FailOrRetry(qint64 id, const QString& why, bool transient = false);
    void CountFailed(const TQueueItem& item, const QString& why);
    void FolderListed(TCopyTask& task, const QList<TListedEntry>& entries);
    void JobEnded(TCopyTask& task, const TCopyJob& job, const TCopyJobEnd& end);
    void CheckFinished();
    void Progressed();
    void Log(const QString& line);

    TQueueModel& FModel;
    TQueueSiteResolver FResolver;
    TQueueRunnerOptions FOptions;
    Settings FSettings;
    std::vector<std::unique_ptr<TCopyTask>> FTasks;
    QHash<QString, TSiteState> FSites;
    QHash<qint64, qint64> FNotBefore; // item -> monotonic ms its retry may start
    QSet<qint64> FClaimed;            // items a task holds now
    QTimer FRetryTimer;
    QElapsedTimer FClock;
    bool FPumpPosted = false;
    bool FProgressPosted = false;
    bool FActive = false;
    std::optional<TExistingReply> FExistingForAll;
    int FFilesDone = 0;
    int FFilesTotal = 0;
    int FCopied = 0;
    QStringList FFailed;
};
