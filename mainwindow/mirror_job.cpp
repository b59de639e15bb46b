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
    if (!FSourceSession.Listed || !FTargetSession.Listed)
        return;
    FRunning = false;
    FPlanned = true;
    FPlan = PlanMirror(SourceTree(), TargetTree(), FOptions);
    if (OnPlanned)
        OnPlanned(true);
}

void TMirrorJob::Fail(const QString& why) {
    if (!FRunning)
        return;
    FRunning = false;
    FError = why;
    if (OnPlanned)
        OnPlanned(false);
}

void TMirrorJob::Replan(const TMirrorOptions& options) {
    FOptions = options;
    if (FPlanned)
        FPlan = PlanMirror(SourceTree(), TargetTree(), FOptions);
}

bool TMirrorJob::RunDeletions() {
    TFtp* ftp = FTargetSession.Ftp.get();
    if (!FPlanned || FPlan.Deletions.isEmpty() || !ftp || !ftp->Connected() || FNextDeletion >= 0)
        return false;
    FRemoved = 0;
    FNotDeleted.clear();
    FNextDeletion = 0;
    ftp->OnFileDeleted = [this, ftp](QObject*) { Deleted(ftp->Success()); };
    ftp->OnDirectoryDeleted = [this, ftp](QObject*) { Deleted(ftp->Success()); };
    ftp->OnFtpQuit = [this](QObject*) {
        // Nothing more can go: the rest is not deleted.
        for (int i = FNextDeletion; i >= 0 && i < FPlan.Deletions.size(); ++i)
            FNotDeleted << FPlan.Deletions.at(i).Path;
        FNextDeletion = -1;
        if (OnDeleted)
            OnDeleted();
    };
    DeleteNext();
    return true;
}

void TMirrorJob::DeleteNext() {
    if (FNextDeletion >= FPlan.Deletions.size()) {
        FNextDeletion = -1;
        if (OnDeleted)
            OnDeleted();
        return;
    }
    const TMirrorDeletion& deletion = FPlan.Deletions.at(FNextDeletion);
    const QString path = TreePath(FTarget.Root, deletion.Path);
    TFtp& ftp = *FTargetSession.Ftp;
    if (deletion.IsFolder)
        ftp.RemoveDirectory(path);
    else
        ftp.DeleteFile(path);
}

void TMirrorJob::Deleted(bool ok) {
    if (FNextDeletion < 0)
        return;
    if (ok)
        ++FRemoved;
    else
        FNotDeleted << FPlan.Deletions.at(FNextDeletion).Path;
    ++FNextDeletion;
    // The next command from a posted event: this one's completion is still running.
    QMetaObject::invokeMethod(
        this, [this] { DeleteNext(); }, Qt::QueuedConnection);
}

void TMirrorJob::Close() {
    FRunning = false;
    FNextDeletion = -1;
    for (TSession* session : {&FSourceSession, &FTargetSession}) {
        session->Lister.reset();
        if (session->Ftp) {
            session->Ftp->OnFtpQuit = nullptr;
            session->Ftp->Disconnect();
        }
        session->Ftp.reset();
        session->Listed = false;
    }
}
