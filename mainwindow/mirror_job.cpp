/*
 * Logs in two FTP sessions, lists a tree on each and makes a plan once both lists are complete;
 * the plan's folders and deletions then go one command at a time over the target's session.
 * Control moves through engine callbacks: LogIn sets them, SideDone or Fail ends the planning, and
 * RunSteps sets its own. FRunning marks planning under way and FNextStep a step run, with -1 for
 * none; late events check these and return.
 */
#include "mainwindow/mirror_job.h"

#include "engine/ftp.h"
#include "mainwindow/main_logic.h"

TMirrorJob::TMirrorJob(const TSide& source, const TSide& target, QObject* parent)
    : QObject(parent), FSource(source), FTarget(target) {}

TMirrorJob::~TMirrorJob() {
    Close();
}

const QList<TTreeEntry>& TMirrorJob::SourceTree() const {
    static const QList<TTreeEntry> kNone;
    return FSourceSession.Lister ? FSourceSession.Lister->Entries() : kNone;
}

const QList<TTreeEntry>& TMirrorJob::TargetTree() const {
    static const QList<TTreeEntry> kNone;
    return FTargetSession.Lister ? FTargetSession.Lister->Entries() : kNone;
}

void TMirrorJob::Start(const TMirrorOptions& options) {
    Close();
    FOptions = options;
    FRunning = true;
    FPlanned = false;
    FError.clear();
    LogIn(FSourceSession, FSource, QStringLiteral("source"));
    LogIn(FTargetSession, FTarget, QStringLiteral("target"));
}

// The callbacks keep references to session and side, which are the job's own members and so
// outlive the TFtp; name is captured by copy because Start passes a temporary.
void TMirrorJob::LogIn(TSession& session, const TSide& side, const QString& name) {
    session = {};
    session.Ftp = std::make_unique<TFtp>();
    TFtp& ftp = *session.Ftp;
    ApplyProfile(ftp, side.Profile);
    ftp.SetInitialDirectory(QStringLiteral("/"));
    if (FReplyTimeoutMs > 0)
        ftp.SetReplyTimeoutMs(FReplyTimeoutMs);
    session.Lister = std::make_unique<TTreeLister>(ftp, FLimits);
    ftp.OnFtpError = [&session, &side](QObject*, FtpError error, const QString& info) {
        session.LastError =
            FtpErrorStatusText(error, info, side.Profile.Host).value_or(QStringLiteral("Error"));
    };
    ftp.OnFtpInfo = [&session](QObject*, FtpInfo info, const QString& text) {
        constexpr int kNotesKept = 2;
        if (info != fiLogNote)
            return;
        session.LastNotes << text.trimmed();
        if (session.LastNotes.size() > kNotesKept)
            session.LastNotes.removeFirst();
    };
    ftp.OnLoggedIn = [this, &session, &side](QObject*) { LoggedIn(session, side); };
    ftp.OnFtpQuit = [this, &session, name](QObject*) {
        QString why = session.LastError.isEmpty() ? session.Ftp->LastReply() : session.LastError;
        for (const QString& note : session.LastNotes)
            why += QStringLiteral(". ") + note;
        Fail(QStringLiteral("The %1's server ended the session: %2").arg(name, why));
    };
    session.Lister->OnDone = [this, &session, name](bool ok) { SideDone(session, name, ok); };
    ftp.Connect();
}

void TMirrorJob::LoggedIn(TSession& session, const TSide& side) {
    if (FRunning)
        session.Lister->Start(side.Root);
}

void TMirrorJob::SideDone(TSession& session, const QString& name, bool ok) {
    if (!FRunning)
        return;
    if (!ok) {
        Fail(QStringLiteral("The %1's tree: %2").arg(name, session.Lister->Error()));
        return;
    }
    session.Listed = true;
    // The first side to finish returns here; the second finds both flags set and plans, whichever
    // order they come in.
    if (!FSourceSession.Listed || !FTargetSession.Listed)
        return;
    // State is settled before the callback, so OnPlanned can already call MakeFolders or Replan.
    FRunning = false;
    FPlanned = true;
    FPlan = PlanMirror(SourceTree(), TargetTree(), FOptions);
    if (OnPlanned)
        OnPlanned(true);
}

void TMirrorJob::Fail(const QString& why) {
    // Only the first failure is reported: when both sessions end, the second finds FRunning false
    // and leaves FError alone. A quit after the plan is made is dropped the same way.
    if (!FRunning)
        return;
    FRunning = false;
    FError = why;
    if (OnPlanned)
        OnPlanned(false);
}

void TMirrorJob::Replan(const TMirrorOptions& options) {
    FOptions = options;
    // While the trees are still being listed only the options are kept, and SideDone plans with
    // them.
    if (FPlanned)
        FPlan = PlanMirror(SourceTree(), TargetTree(), FOptions);
}

bool TMirrorJob::MakeFolders() {
    QList<TStep> steps;
    for (const QString& folder : FPlan.FoldersToCreate)
        steps.append({TStep::Make, folder});
    return RunSteps(steps, [this] {
        if (OnFoldersMade)
            OnFoldersMade();
    });
}

bool TMirrorJob::RunDeletions() {
    QList<TStep> steps;
    for (const TMirrorDeletion& deletion : FPlan.Deletions)
        steps.append({deletion.IsFolder ? TStep::RemoveFolder : TStep::RemoveFile, deletion.Path});
    return RunSteps(steps, [this] {
        if (OnDeleted)
            OnDeleted();
    });
}

bool TMirrorJob::RunSteps(const QList<TStep>& steps, std::function<void()> done) {
    TFtp* ftp = FTargetSession.Ftp.get();
    // FNextStep at 0 or more means a run is under way; a second would overwrite its steps and its
    // callback.
    if (!FPlanned || steps.isEmpty() || !ftp || !ftp->Connected() || FNextStep >= 0)
        return false;
    FSteps = steps;
    FStepsDone = std::move(done);
    FDone = 0;
    FNotDone.clear();
    FNextStep = 0;
    ftp->OnFileDeleted = [this, ftp](QObject*) { StepDone(ftp->Success()); };
    ftp->OnDirectoryDeleted = [this, ftp](QObject*) { StepDone(ftp->Success()); };
    ftp->OnDirectoryCreated = [this, ftp](QObject*) { StepDone(ftp->Success()); };
    // If the session ends while FNextStep is 2 in a run of 5, the steps at 2, 3 and 4 go to
    // FNotDone. At -1 the loop is skipped, so a quit after the run adds nothing.
    ftp->OnFtpQuit = [this](QObject*) {
        // Nothing more can go: the rest is not done.
        for (int i = FNextStep; i >= 0 && i < FSteps.size(); ++i)
            FNotDone << FSteps.at(i).Path;
        EndSteps();
    };
    NextStep();
    return true;
}

void TMirrorJob::NextStep() {
    if (FNextStep < 0)
        return;
    if (FNextStep >= FSteps.size()) {
        EndSteps();
        return;
    }
    const TStep& step = FSteps.at(FNextStep);
    const QString path = TreePath(FTarget.Root, step.Path);
    TFtp& ftp = *FTargetSession.Ftp;
    switch (step.What) {
    case TStep::Make:
        ftp.MakeDirectory(path);
        break;
    case TStep::RemoveFile:
        ftp.DeleteFile(path);
        break;
    case TStep::RemoveFolder:
        ftp.RemoveDirectory(path);
        break;
    }
}

void TMirrorJob::StepDone(bool ok) {
    if (FNextStep < 0)
        return;
    if (ok)
        ++FDone;
    else
        FNotDone << FSteps.at(FNextStep).Path;
    // Moves past the step before posting, so a session that ends in between lists only the steps
    // not yet tried.
    ++FNextStep;
    // The next command from a posted event: this one's completion is still running.
    QMetaObject::invokeMethod(
        this, [this] { NextStep(); }, Qt::QueuedConnection);
}

void TMirrorJob::EndSteps() {
    // The run is marked over and its callback moved out before the call, so the callback may start
    // the next run, such as RunDeletions from OnFoldersMade, without its new FStepsDone being
    // cleared.
    FNextStep = -1;
    const std::function<void()> done = std::move(FStepsDone);
    FStepsDone = nullptr;
    if (done)
        done();
}

void TMirrorJob::Close() {
    FRunning = false;
    FNextStep = -1;
    FStepsDone = nullptr;
    for (TSession* session : {&FSourceSession, &FTargetSession}) {
        // The lister was built on the TFtp, so it goes first; OnFtpQuit is cleared before
        // Disconnect so that a wanted close does not run the quit handler.
        session->Lister.reset();
        if (session->Ftp) {
            session->Ftp->OnFtpQuit = nullptr;
            session->Ftp->Disconnect();
        }
        session->Ftp.reset();
        session->Listed = false;
    }
}
