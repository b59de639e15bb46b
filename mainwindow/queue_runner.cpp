/*
 * Works through the queue model's waiting items with a limited number of copy tasks. Start and
 * each ended job post a Pump, which walks the rows, finds a task whose logins fit the sites'
 * limits and gives it a folder or a batch of files. The tasks report back through callbacks, which
 * move the items to their next state, add a listed folder's children or set a time before which a
 * failed item is not tried. Items handed to a task stay in FClaimed until they are reported or
 * their job ends, so that none is given out twice. When a Pump leaves no task busy and no retry
 * pending, the run is over.
 */
#include "mainwindow/queue_runner.h"

#include "mainwindow/copy_task.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The last reply code in a text: a reply itself ("530 Login incorrect.") or one quoted after a
// colon ("the receiving server refused the STOR: 553 ..."); "550 bytes on the receiving
// server, ..." is a size, not a reply.
int ReplyCodeIn(const QString& why) {
    static const QRegularExpression code(QStringLiteral("(?:^|: )([1-5][0-9][0-9])[ -](?!bytes)"));
    int found = 0;
    QRegularExpressionMatchIterator it = code.globalMatch(why);
    // Later matches overwrite earlier ones, so the reply quoted last decides: "...refused the
    // STOR: 553 Denied" gives 553. Without any code the result stays 0, which IsTransientFailure
    // takes for a failure of the connection.
    while (it.hasNext())
        found = it.next().captured(1).toInt();
    return found;
}

QString ParentPath(const QString& path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A path directly under the root, or one without a slash, has the root as its parent: "/a"
    // gives "/", "/a/b" gives "/a".
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString BaseName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ChildPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// `inner` is `outer` or lies under it.
bool PathWithin(const QString& inner, const QString& outer) {
    if (inner == outer || outer == QLatin1String("/"))
        return true;
    // The character after the prefix must be a slash, or "/pub2" would count as lying under
    // "/pub".
    return inner.startsWith(outer) && inner.size() > outer.size() &&
           inner.at(outer.size()) == QLatin1Char('/');
}

QString SiteKeyOf(const TQueueSite& site) {
    // The prefix keeps a stored site and a typed login of the same name apart in FSites.
    return (site.Stored ? QStringLiteral("site:") : QStringLiteral("login:")) + site.Name;
}

} // namespace

// A 421 counts whatever its text says. A 530 is also the answer to a wrong password, so it counts
// only with a word about limits: "530 Login incorrect." gives false, "530 Too many connections"
// true.
bool IsTooManyLogins(const QString& reply) {
    const QString r = reply.trimmed();
    if (r.startsWith(QLatin1String("421")))
        return true;
    if (!r.startsWith(QLatin1String("530")))
        return false;
    static const QRegularExpression words(
        QStringLiteral("too many|maximum|max\\.? |limit|connections|users|clients|logins"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(r).hasMatch();
}

bool IsTransientFailure(const QString& why) {
    // Tested before any reply code, so these texts are permanent even if they quote none or a 4xx.
    if (why.contains(QLatin1String("cannot be sent in a command")) ||
        why.contains(QLatin1String("cannot be protected")) ||
        why.contains(QLatin1String("login for")))
        return false;
    // Has to come before the code test: a 530 about too many logins is worth another try, though
    // its code is not below 500.
    if (IsTooManyLogins(why.section(QLatin1Char(' '), 0, -1)))
        return true;
    // 4xx is a transient refusal by definition (421, 425, 426, 450, 451, 452); 1xx to 3xx are
    // no refusal at all: the failure was the connection's.
    return ReplyCodeIn(why) < 500;
}

int RetryPauseMs(const TQueueRunnerOptions& options, int attempt) {
    qint64 pause = options.FirstRetryPauseMs;
    // Doubles once per earlier attempt and stops at the maximum, so a high attempt number cannot
    // overflow. With a first pause of 1000 and a maximum of 5000, attempts 1 to 4 wait 1000, 2000,
    // 4000 and 5000 ms.
    for (int i = 1; i < attempt && pause < options.MaxRetryPauseMs; ++i)
        pause *= 2;
    return int(std::min<qint64>(pause, options.MaxRetryPauseMs));
}

QString QueueTitle(int filesDone, int filesTotal) {
    return QStringLiteral("OrvaFXP: %1 of %2 files").arg(filesDone).arg(filesTotal);
}

QString QueueDoneText(int copied, const QStringList& failedWithReplies) {
    QString text = QStringLiteral("Queue done: %1 %2 copied")
                       .arg(copied)
                       .arg(copied == 1 ? QStringLiteral("file") : QStringLiteral("files"));
    if (failedWithReplies.isEmpty())
        return text + QLatin1Char('.');
    text += QStringLiteral(", %1 failed:").arg(failedWithReplies.size());
    // The text stays short enough to show however many items failed: with 12 failures, ten are
    // listed and the last line says "… and 2 more".
    constexpr int kListed = 10;
    for (int i = 0; i < failedWithReplies.size() && i < kListed; ++i)
        text += QStringLiteral("\n") + failedWithReplies[i];
    if (failedWithReplies.size() > kListed)
        text += QStringLiteral("\n… and %1 more").arg(failedWithReplies.size() - kListed);
    return text;
}

TQueueRunner::TQueueRunner(TQueueModel& model, TQueueSiteResolver resolver, QObject* parent)
    : QObject(parent), FModel(model), FResolver(std::move(resolver)) {
    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, [this] { SchedulePump(); });
    // The times in FNotBefore are readings of this clock, so it must run before the first Pump.
    FClock.start();
}

TQueueRunner::~TQueueRunner() {
    // These callbacks change the model and the counters; they are cut first so that a task ending
    // while it is torn down cannot reach the runner through them.
    for (auto& task : FTasks) {
        task->OnJobEnded = nullptr;
        task->OnFileEnded = nullptr;
        task->OnFileStarting = nullptr;
        task->OnFolderListed = nullptr;
    }
}

bool TQueueRunner::Running() const {
    if (!FActive)
        return false;
    // A run that only waits for a retry time counts as running too.
    return std::any_of(FTasks.begin(), FTasks.end(), [](const auto& t) { return t->Busy(); }) ||
           FRetryTimer.isActive();
}

void TQueueRunner::Start() {
    FModel.SetQueuePaused(false);
    // What a stop cut short goes on where it ended (the existing-files choice resumes it).
    QList<qint64> cut;
    // The ids are gathered first and handed over in one call, so the rows are not changed while
    // they are being walked.
    for (int row = 0; row < FModel.rowCount(); ++row) {
        if (FModel.Item(row).State == TQueueState::CutShort)
            cut.append(FModel.Item(row).Id);
    }
    if (!cut.isEmpty())
        FModel.Retry(cut);
    // Only a run that begins anew resets the counters and the answer kept for existing files;
    // Start during an active run merely pumps again.
    if (!FActive) {
        FActive = true;
        FFilesDone = 0;
        FCopied = 0;
        FFailed.clear();
        FExistingForAll.reset();
        FFilesTotal = 0;
        for (int row = 0; row < FModel.rowCount(); ++row) {
            const TQueueItem& item = FModel.Item(row);
            // Folders are left out, as their files are not known yet; FolderListed adds those to
            // the total.
            if (!item.IsFolder && !IsFinishedState(item.State) && item.State != TQueueState::Paused)
                ++FFilesTotal;
        }
    }
    SchedulePump();
}

void TQueueRunner::Pause() {
    FModel.SetQueuePaused(true);
    // Cleared before the tasks are stopped, so that whatever they report while stopping neither
    // starts a new job nor sets a retry time.
    FActive = false;
    FRetryTimer.stop();
    // With the waiting times gone, the next Start may try each waiting item at once.
    FNotBefore.clear();
    for (auto& task : FTasks) {
        if (task->Busy())
            task->Stop();
    }
}

std::optional<TQueueItem> TQueueRunner::ItemUsing(const TQueueSite& site,
                                                  const QString& path) const {
    for (int row = 0; row < FModel.rowCount(); ++row) {
        const TQueueItem& item = FModel.Item(row);
        if (item.State != TQueueState::Waiting && item.State != TQueueState::Running)
            continue;
        const auto uses = [&](const TQueueSite& s, const QString& p) {
            // Overlap counts in both directions: an item copying "/pub/a/x" uses "/pub/a", and an
            // item for the folder "/pub" uses it as well.
            return s == site && (PathWithin(p, path) || PathWithin(path, p));
        };
        if (uses(item.Source, item.SourcePath) || uses(item.Target, item.TargetPath))
            return item;
    }
    return std::nullopt;
}

// An answer given for all is kept and returned without asking until Start begins a new run.
// Without a handler the default reply is used.
TExistingReply TQueueRunner::AskExisting(const TExistingQuestion& question) {
    if (FExistingForAll)
        return *FExistingForAll;
    TExistingReply reply;
    if (OnAskExisting)
        reply = OnAskExisting(question);
    if (reply.ForAll)
        FExistingForAll = reply;
    return reply;
}

// Requests made before the posted call runs are merged into one Pump. Posting also lets a task's
// callback return before the next job is chosen.
void TQueueRunner::SchedulePump() {
    if (FPumpPosted)
        return;
    FPumpPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before Pump runs, so that a request made during it posts another call instead
            // of being lost.
            FPumpPosted = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void TQueueRunner::Pump() {
    if (!FActive || FModel.QueuePaused())
        return;
    const qint64 now = FClock.elapsed();
    qint64 nextRetry = -1;
    for (int row = 0; row < FModel.rowCount(); ++row) {
        // Stops when no task is idle and no further one may be created. Rows not looked at are not
        // lost: a job that ends pumps again.
        if (!std::any_of(FTasks.begin(), FTasks.end(), [](const auto& t) { return !t->Busy(); }) &&
            int(FTasks.size()) >= FOptions.Simultaneous)
            break;
        const TQueueItem& item = FModel.Item(row);
        if (item.State != TQueueState::Waiting || FClaimed.contains(item.Id))
            continue;
        const auto wait = FNotBefore.constFind(item.Id);
        if (wait != FNotBefore.constEnd() && *wait > now) {
            // Keeps the earliest of the pending times, as one timer serves all the waiting items.
            nextRetry = nextRetry < 0 ? *wait : std::min(nextRetry, *wait);
            continue;
        }
        // The result is ignored on purpose of the walk: an item whose site has no login free must
        // not hold up later rows on other sites.
        StartJob(row);
    }
    if (nextRetry >= 0)
        FRetryTimer.start(int(std::max<qint64>(1, nextRetry - now)));
    CheckFinished();
}

TQueueRunner::TSiteState& TQueueRunner::Site(const TQueueSite& site) {
    // The first use of a site creates its state; a negative Cap there means that no limit has been
    // learned from a refusal.
    return FSites[SiteKeyOf(site)];
}

int TQueueRunner::LoginsHeld(const TQueueSite& site, const TCopyTask* except) const {
    int held = 0;
    for (const auto& task : FTasks) {
        if (task.get() == except)
            continue;
        // The two ends are counted separately, so a task copying within one site holds two of its
        // logins.
        held += task->HoldsSource() && task->SourceSite() == site ? 1 : 0;
        held += task->HoldsTarget() && task->TargetSite() == site ? 1 : 0;
    }
    return held;
}

// A task for the item: an idle one already logged in to both its sites, else an idle one whose
// logins can be given up, else a new one; and only when the sites' caps allow the new logins.
TCopyTask* TQueueRunner::TaskFor(const TQueueItem& item, const TQueueSiteLogin& source,
                                 const TQueueSiteLogin& target) {
    for (auto& task : FTasks) {
        if (!task->Busy() && task->HoldsSites(item.Source, item.Target))
            return task.get();
    }
    TCopyTask* chosen = nullptr;
    for (auto& task : FTasks) {
        if (!task->Busy()) {
            chosen = task.get();
            break;
        }
    }
    if (!chosen && int(FTasks.size()) >= FOptions.Simultaneous)
        return nullptr;
    const auto fits = [&](const TQueueSite& site, const TQueueSiteLogin& login, int wanted) {
        TSiteState& state = Site(site);
        // The panes' own sessions use up part of the site's allowance. With MaxLogins 4 and one
        // pane session 3 remain; a learned Cap of 2 lowers that to 2, so with one login held
        // elsewhere one more fits.
        const int cap = std::max(0, login.MaxLogins - login.PaneSessions);
        const int allowed = state.Cap < 0 ? cap : std::min(cap, state.Cap);
        return LoginsHeld(site, chosen) + wanted <= allowed;
    };
    // Both logins of a copy within one site must fit together; two checks for one login each would
    // both pass with a single place left.
    const bool oneSite = item.Source == item.Target;
    if (oneSite ? !fits(item.Source, source, 2)
                : !fits(item.Source, source, 1) || !fits(item.Target, target, 1))
        return nullptr;
    if (chosen) {
        // The limits were computed without this task's present logins, so those to other sites
        // have to go before it is used.
        chosen->LogOutOther(item.Source, item.Target);
        return chosen;
    }
    auto task = std::make_unique<TCopyTask>(int(FTasks.size()) + 1, FSettings, *this, this);
    TCopyTask* raw = task.get();
    raw->OnLog = [this](const QString& line) { Log(line); };
    raw->OnFileStarting = [this, raw](const QString& name) { FileStarting(*raw, name); };
    raw->OnFileEnded = [this, raw](const QString& name, TWalkFileEnd end, const QString& why) {
        // The task knows files by name only. A name whose claim is already gone gives no id, so a
        // file's end is counted once.
        const std::optional<qint64> id = IdOfFile(*raw, name);
        if (id)
            ItemEnded(*id, end, why);
    };
    raw->OnFolderListed = [this, raw](const QList<TListedEntry>& entries) {
        FolderListed(*raw, entries);
    };
    raw->OnJobEnded = [this, raw](const TCopyJob& job, const TCopyJobEnd& end) {
        JobEnded(*raw, job, end);
    };
    if (OnTaskCreated)
        OnTaskCreated(*raw);
    FTasks.push_back(std::move(task));
    return raw;
}

bool TQueueRunner::StartJob(int row) {
    // A copy, because the state changes below alter the model's row while the item is still
    // needed.
    const TQueueItem item = FModel.Item(row);
    const std::optional<TQueueSiteLogin> source = FResolver(item.Source);
    const std::optional<TQueueSiteLogin> target = FResolver(item.Target);
    if (!source || !target) {
        const TQueueSite& missing = source ? item.Target : item.Source;
        FModel.SetState(item.Id, TQueueState::Failed,
                        QStringLiteral("the login for %1 is not known in this run (a typed login "
                                       "is not kept after the program ends)")
                            .arg(missing.Name));
        CountFailed(item, FModel.Item(row).LastReply);
        return false;
    }
    TCopyTask* task = TaskFor(item, *source, *target);
    // The item stays Waiting and unclaimed, and a later Pump tries it again.
    if (!task)
        return false;
    TCopyJob job;
    job.SourceSite = item.Source;
    job.TargetSite = item.Target;
    job.Source = source->Profile;
    job.Target = target->Profile;
    job.SourcePassiveElsewhere = source->PassiveElsewhereAllowed;
    job.TargetPassiveElsewhere = target->PassiveElsewhereAllowed;
    if (item.IsFolder) {
        job.JobKind = TCopyJob::Kind::Folder;
        job.SourceFolder = item.SourcePath;
        job.TargetFolder = item.TargetPath;
        job.ItemIds = {item.Id};
        FClaimed.insert(item.Id);
        // A folder has no file start to report, so its attempt begins here; a file's begins in
        // FileStarting, when the walk reaches it.
        FModel.BeginAttempt(item.Id);
    } else {
        job.JobKind = TCopyJob::Kind::Files;
        job.SourceFolder = ParentPath(item.SourcePath);
        job.TargetFolder = ParentPath(item.TargetPath);
        for (const qint64 id : TakeBatch(row)) {
            const TQueueItem& file = FModel.Item(*FModel.RowOf(id));
            TListedEntry entry;
            entry.Name = BaseName(file.SourcePath);
            entry.Kind = TEntryKind::File;
            entry.Bytes = file.Size;
            entry.Size = file.Size >= 0 ? QString::number(file.Size) : QString();
            job.Files.append(entry);
            // Files and ItemIds grow in step: IdOfFile relies on equal indexes belonging together.
            job.ItemIds.append(id);
            // Claimed before the job runs, since the item is still Waiting and the next row of the
            // same Pump could otherwise batch it again.
            FClaimed.insert(id);
        }
    }
    task->Run(std::move(job));
    return true;
}

// The waiting files of the item's folder pair, the item first, split over the pairs.
QList<qint64> TQueueRunner::TakeBatch(int row) {
    const TQueueItem& first = FModel.Item(row);
    const QString sourceFolder = ParentPath(first.SourcePath);
    const QString targetFolder = ParentPath(first.TargetPath);
    const qint64 now = FClock.elapsed();
    QList<qint64> same;
    QSet<QString> names;
    for (int r = row; r < FModel.rowCount(); ++r) {
        const TQueueItem& item = FModel.Item(r);
        if (item.IsFolder || item.State != TQueueState::Waiting || FClaimed.contains(item.Id) ||
            !(item.Source == first.Source) || !(item.Target == first.Target) ||
            ParentPath(item.SourcePath) != sourceFolder ||
            ParentPath(item.TargetPath) != targetFolder ||
            BaseName(item.SourcePath) != BaseName(item.TargetPath) ||
            FNotBefore.value(item.Id, 0) > now)
            continue;
        // The walk knows a file by its name: one name once per batch.
        if (names.contains(BaseName(item.SourcePath)))
            continue;
        names.insert(BaseName(item.SourcePath));
        same.append(item.Id);
    }
    if (same.isEmpty()) {
        // A target under another name than the source's is not a copy the walk makes.
        FModel.SetState(first.Id, TQueueState::Failed,
                        QStringLiteral("the target's name differs from the source's"));
        CountFailed(first, FModel.Item(row).LastReply);
        return {};
    }
    const int pairs = std::max(1, FOptions.Simultaneous);
    // Rounds up, so that the tasks share the folder: 10 files over 3 pairs give (10 + 2) / 3 = 4
    // for this batch, if MaxBatch allows it. The rest stays waiting for other tasks or the next
    // Pump.
    const int share = int((same.size() + pairs - 1) / pairs);
    return same.mid(0, std::clamp(share, 1, std::max(1, FOptions.MaxBatch)));
}

std::optional<qint64> TQueueRunner::IdOfFile(const TCopyTask& task, const QString& name) const {
    if (!task.Busy())
        return std::nullopt;
    const TCopyJob& job = task.Job();
    for (int i = 0; i < job.Files.size(); ++i) {
        if (job.Files[i].Name == name && FClaimed.contains(job.ItemIds[i]))
            return job.ItemIds[i];
    }
    return std::nullopt;
}

void TQueueRunner::FileStarting(TCopyTask& task, const QString& name) {
    const std::optional<qint64> id = IdOfFile(task, name);
    if (id)
        FModel.BeginAttempt(*id);
}

void TQueueRunner::ItemEnded(qint64 id, TWalkFileEnd end, const QString& why) {
    const std::optional<int> row = FModel.RowOf(id);
    // Released even when the row has been removed from the model, or the id would stay claimed for
    // good.
    FClaimed.remove(id);
    if (!row)
        return;
    const TQueueItem item = FModel.Item(*row);
    switch (end) {
    case TWalkFileEnd::Copied:
        // An unknown size is negative, so the bytes done are raised to 0.
        FModel.SetProgress(id, std::max<qint64>(0, item.Size), item.Size, 0, -1);
        FModel.SetState(id, TQueueState::Done, QString());
        ++FCopied;
        ++FFilesDone;
        break;
    case TWalkFileEnd::Skipped:
        FModel.SetState(id, TQueueState::Skipped, QStringLiteral("already on the target"));
        ++FFilesDone;
        break;
    case TWalkFileEnd::CutShort:
        // Not counted as done: the next Start puts the item back to work.
        FModel.SetState(id, TQueueState::CutShort, why);
        break;
    case TWalkFileEnd::Failed:
        FailOrRetry(id, why);
        break;
    }
    Progressed();
}

void TQueueRunner::FailOrRetry(qint64 id, const QString& why, bool transient) {
    const std::optional<int> row = FModel.RowOf(id);
    if (!row)
        return;
    // An item its job never reached (a login that failed) counts the attempt too, or a server
    // that is away would be tried without end.
    if (FModel.Item(*row).State != TQueueState::Running)
        FModel.BeginAttempt(id);
    // Read again after BeginAttempt, so that Attempts includes the attempt that has just failed.
    const TQueueItem item = FModel.Item(*row);
    // With Retries 3, an item at attempt 1 or 2 goes back to Waiting and one at attempt 3 fails.
    if ((transient || IsTransientFailure(why)) && item.Attempts < FOptions.Retries) {
        const int pause = RetryPauseMs(FOptions, std::max(1, item.Attempts));
        FModel.SetState(id, TQueueState::Waiting, why);
        if (!FActive)
            return; // paused: Start tries it again
        // Only the time is noted here; the Pump after the job's end arms the timer for it.
        FNotBefore.insert(id, FClock.elapsed() + pause);
        Log(QStringLiteral("Retry %1 of %2 in %3 s: %4 (%5)")
                .arg(std::max(1, item.Attempts))
                .arg(FOptions.Retries)
                .arg(QString::number(pause / 1000.0, 'g', 3), item.SourcePath, why));
        return;
    }
    FModel.SetState(id, TQueueState::Failed, why);
    CountFailed(item, why);
}

void TQueueRunner::CountFailed(const TQueueItem& item, const QString& why) {
    // The totals count files only, but a failed folder still appears in the list of failures.
    if (!item.IsFolder)
        ++FFilesDone;
    FFailed.append(item.SourcePath + QStringLiteral(": ") + why);
    Log(QStringLiteral("Failed: %1 (%2)").arg(item.SourcePath, why));
}

void TQueueRunner::FolderListed(TCopyTask& task, const QList<TListedEntry>& entries) {
    const qint64 id = task.Job().ItemIds.value(0);
    const std::optional<int> row = FModel.RowOf(id);
    if (!row)
        return;
    // Copied, because adding the children changes the model this row belongs to.
    const TQueueItem folder = FModel.Item(*row);
    QList<TQueueItem> children;
    int files = 0;
    for (const TListedEntry& entry : entries) {
        TQueueItem child;
        child.Parent = id;
        child.Source = folder.Source;
        child.Target = folder.Target;
        child.SourcePath = ChildPath(folder.SourcePath, entry.Name);
        child.TargetPath = ChildPath(folder.TargetPath, entry.Name);
        // Whatever is not a folder is queued as a file and counted in the total.
        child.IsFolder = entry.Kind == TEntryKind::Folder;
        child.Size = child.IsFolder ? -1 : entry.Bytes;
        files += child.IsFolder ? 0 : 1;
        children.append(child);
    }
    if (!children.isEmpty())
        FModel.Add(children);
    FFilesTotal += files;
}

void TQueueRunner::JobEnded(TCopyTask& task, const TCopyJob& job, const TCopyJobEnd& end) {
    // What the job's files did not report ends with the job.
    QList<qint64> open;
    for (const qint64 id : job.ItemIds) {
        // An id still claimed has had no report of its own; those already ended keep the state
        // ItemEnded gave them.
        if (FClaimed.remove(id))
            open.append(id);
    }
    const qint64 now = FClock.elapsed();
    // Tested before the plain failure, so that a refused login lowers the site's cap and does not
    // fail its items.
    if (end.LoginTooMany) {
        const TQueueSite& site = end.TargetSide ? job.TargetSite : job.SourceSite;
        // The refused session is gone: the site takes what is held now, and at least one.
        const int cap = std::max(1, LoginsHeld(site, nullptr));
        Site(site).Cap = cap;
        Log(QStringLiteral("%1 refused a login as one too many; %2 from now on (%3)")
                .arg(site.Name)
                .arg(cap == 1 ? QStringLiteral("1 login") : QStringLiteral("%1 logins").arg(cap))
                .arg(end.Why));
        for (const qint64 id : open) {
            FModel.SetState(id, TQueueState::Waiting, end.Why);
            FNotBefore.insert(id, now + FOptions.FirstRetryPauseMs);
        }
    } else if (end.Stopped) {
        for (const qint64 id : open)
            FModel.SetState(id, TQueueState::Waiting, QString());
    } else if (!end.Ok) {
        for (const qint64 id : open)
            FailOrRetry(id, end.Why, end.Transient);
        // Its sessions log in afresh for the next job.
        task.LogOut();
    } else if (job.JobKind == TCopyJob::Kind::Folder) {
        for (const qint64 id : open)
            FModel.SetState(id, TQueueState::Done, QString());
    } else {
        // Files the walk finished without naming go back to Waiting and are tried again.
        for (const qint64 id : open)
            FModel.SetState(id, TQueueState::Waiting, QString());
    }
    Progressed();
    SchedulePump();
}

void TQueueRunner::CheckFinished() {
    if (!FActive)
        return;
    if (std::any_of(FTasks.begin(), FTasks.end(), [](const auto& t) { return t->Busy(); }) ||
        FRetryTimer.isActive())
        return;
    // Nothing is busy and no retry is due, so an item still waiting here could not be started; one
    // line in the log says so for the first of them.
    for (int row = 0; row < FModel.rowCount(); ++row) {
        const TQueueItem& item = FModel.Item(row);
        if (item.State == TQueueState::Waiting || item.State == TQueueState::Running) {
            Log(QStringLiteral("Queue waits: no further login to the site of %1 is possible now")
                    .arg(item.SourcePath));
            break;
        }
    }
    // Cleared before OnFinished, so that a handler calling Start begins a new run with fresh
    // counters.
    FActive = false;
    for (auto& task : FTasks)
        task->LogOut();
    if (OnFinished)
        OnFinished(QueueDoneText(FCopied, FFailed));
}

void TQueueRunner::Progressed() {
    // Many files ending together cause one posted OnProgress call.
    if (FProgressPosted || !OnProgress)
        return;
    FProgressPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FProgressPosted = false;
            // Checked again, as the handler may have been removed since the call was posted.
            if (OnProgress)
                OnProgress();
        },
        Qt::QueuedConnection);
}

void TQueueRunner::Log(const QString& line) {
    if (OnLog)
        OnLog(line);
}
