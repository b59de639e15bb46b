// The piped copy's control sessions: login, TYPE I, SIZE, the passive request, REST, RETR and
// STOR, and their final replies.

#include "transfers/piped_copy.h"

#include "transfers/piped_check.h"

#include <iterator>
#include <utility>

Q_LOGGING_CATEGORY(lcPipedStep, "orvafxp.piped.step", QtInfoMsg)

TPipedCopy::TPipedCopy(QObject* owner) : QObject(owner) {}

TPipedCopy::~TPipedCopy() {
    FRunning = false;
    DropSessions();
}

const char* TPipedCopy::StepName(Step step) {
    static constexpr std::pair<Step, const char*> kNames[] = {
        {Step::Idle, "Idle"},       {Step::Login, "Login"},   {Step::Prepare, "Prepare"},
        {Step::Passive, "Passive"}, {Step::Rest, "Rest"},     {Step::Transfer, "Transfer"},
        {Step::Finish, "Finish"},   {Step::Verify, "Verify"}, {Step::Abort, "Abort"},
        {Step::Done, "Done"},
    };
    for (const auto& [value, name] : kNames)
        if (value == step)
            return name;
    return "?";
}

void TPipedCopy::SetStep(Side& side, Step next) {
    if (side.CurrentStep != next)
        TraceStateChange(lcPipedStep(), QString::fromLatin1(side.Name), StepName(side.CurrentStep),
                         StepName(next));
    side.CurrentStep.FValue = next;
}

void TPipedCopy::Start(const TConnectionProfile& source, const QString& sourcePath,
                       const TConnectionProfile& target, const QString& targetPath,
                       qint64 resumeOffset) {
    if (FRunning)
        return;
    ++FRun;
    FEnding = false;
    FRunning = true;
    FOffset = qMax<qint64>(0, resumeOffset);
    FSourceSize = -1;
    FRead = FWritten = FPeakBuffered = 0;
    FHead = FTail = 0;
    FSourcePaused = false;
    FFailText.clear();
    FFailTransient = true;
    FSinceProgress.start();
    FSource.Path = sourcePath;
    FTarget.Path = targetPath;
    BindSession(FSource, source);
    BindSession(FTarget, target);
    FSource.Ftp->Connect();
    FTarget.Ftp->Connect();
}

// Each session is new for each copy, so nothing of an earlier copy (a REST, a PROT, a late
// reply) reaches this one.
void TPipedCopy::BindSession(Side& side, const TConnectionProfile& profile) {
    side.Ftp = std::make_unique<TFtp>();
    side.Data = std::make_unique<TStarSocket>();
    side.TriedPasv = side.DataReady = side.TransferStarted = side.DataEnded = false;
    side.FinalOk = side.AbortOwed = false;
    side.Size = -1;
    side.Reply.clear();
    side.LastNote.clear();
    side.DataProblem.clear();
    TFtp& ftp = *side.Ftp;
    ApplyProfile(ftp, profile);
    ftp.setObjectName(QString::fromLatin1(side.Name));
    const int slash = side.Path.lastIndexOf(QLatin1Char('/'));
    ftp.SetInitialDirectory(slash > 0 ? side.Path.left(slash) : QStringLiteral("/"));
    ftp.SetReplyTimeoutMs(FReplyTimeoutMs);
    // The connect has no bound of its own: a host that drops the SYN would hold the copy for
    // the system's retries (minutes). It gets the reply time-out, in whole seconds.
    ftp.SetTimeOutConnect(qMax(1, (FReplyTimeoutMs + 999) / 1000));
    Side* s = &side;
    ftp.OnFtpInfo = [this, s](QObject*, FtpInfo info, const QString& text) {
        if (info != fiLogNote)
            return;
        // A bare "Certificate refused" follows the note that says why ("The server's
        // certificate is not trusted: ..."): that one is kept.
        if (text.trimmed() != QLatin1String("Certificate refused"))
            s->LastNote = text.trimmed();
        Log(*s, text.trimmed());
    };
    ftp.OnLoggedIn = [this, s](QObject*) { LoggedIn(*s); };
    ftp.OnTransType = [this, s](QObject*) { TypeSet(*s); };
    ftp.OnFileSize = [this, s](QObject*, qint64 size) { SizeKnown(*s, size); };
    ftp.OnPasvMode = [this, s](QObject*, const QString&) { PassiveReply(*s); };
    ftp.OnRestart = [this, s](QObject*) { RestReply(*s); };
    ftp.OnTransferStarted = [this, s](QObject*) { TransferStarted(*s); };
    ftp.OnPasvComplete = [this, s](QObject*) { TransferComplete(*s); };
    ftp.OnPasvError = [this, s](QObject*) { TransferRefused(*s); };
    ftp.OnFtpQuit = [this, s](QObject*) { SessionEnded(*s); };
    SetStep(side, Step::Login);
}

void TPipedCopy::LoggedIn(Side& side) {
    if (side.CurrentStep != Step::Login)
        return;
    Log(side, QStringLiteral("logged in"));
    SetStep(side, Step::Prepare);
    side.Ftp->SetTransferType(true);
    // The source's size tells whether all of it came; the target's is asked after the copy.
    if (side.IsSource && side.Ftp->HasFeature(QStringLiteral("SIZE")))
        side.Ftp->SendSize(side.Path);
}

void TPipedCopy::TypeSet(Side& side) {
    if (side.CurrentStep != Step::Prepare)
        return;
    if (side.Ftp->CurrentType() != 1) {
        Fail(QStringLiteral("TYPE I refused"), side.Ftp->LastReply());
        return;
    }
    // The source's SIZE, when asked, answers next; the target waits for the source's "150".
    if (side.IsSource && !side.Ftp->HasFeature(QStringLiteral("SIZE")))
        AskPassive(side);
    else if (!side.IsSource)
        StartTarget();
}

void TPipedCopy::SizeKnown(Side& side, qint64 size) {
    if (side.CurrentStep == Step::Verify) {
        side.Size = size;
        Verify();
        return;
    }
    if (side.CurrentStep != Step::Prepare || !side.IsSource)
        return;
    if (size < 0) {
        // "550 Could not get file size." for a missing file: RETR says the same, in its words.
        Log(side, QStringLiteral("SIZE refused: ") + side.Ftp->LastReply());
    }
    FSourceSize = side.Size = size;
    if (size >= 0 && FOffset > size) {
        Fail(QStringLiteral("The resume offset %1 lies past the source's end (%2 bytes)")
                 .arg(FOffset)
                 .arg(size),
             QString(), true);
        return;
    }
    AskPassive(side);
}

void TPipedCopy::AskPassive(Side& side) {
    SetStep(side, Step::Passive);
    side.Ftp->SendPret((side.IsSource ? QStringLiteral("RETR ") : QStringLiteral("STOR ")) +
                       side.Path);
    if (side.Ftp->DataAddress().contains(QLatin1Char(':')) || !side.TriedPasv)
        side.Ftp->SendEpsv();
    else
        side.Ftp->SendPasv();
}

void TPipedCopy::PassiveReply(Side& side) {
    if (side.CurrentStep != Step::Passive)
        return;
    const QString reply = side.Ftp->LastReply();
    const quint16 port = side.Ftp->PassiveReplyPort(reply);
    if (port != 0) {
        ConnectData(side, port);
        return;
    }
    // PASV carries IPv4 addresses only: on IPv6, EPSV is the one way.
    if (!side.TriedPasv && !side.Ftp->DataAddress().contains(QLatin1Char(':'))) {
        side.TriedPasv = true;
        Log(side, QStringLiteral("EPSV refused (%1): trying PASV").arg(reply));
        side.Ftp->SendPasv();
        return;
    }
    Fail(QStringLiteral("The %1 server opened no passive data connection")
             .arg(QString::fromLatin1(side.Name)),
         reply);
}

void TPipedCopy::RestReply(Side& side) {
    if (side.CurrentStep != Step::Rest)
        return;
    if (!side.Ftp->LastReply().startsWith(QLatin1String("350"))) {
        Fail(QStringLiteral("The %1 server cannot resume at byte %2")
                 .arg(QString::fromLatin1(side.Name))
                 .arg(FOffset),
             side.Ftp->LastReply());
        return;
    }
    SendTransfer(side);
}

void TPipedCopy::SendTransfer(Side& side) {
    SetStep(side, Step::Transfer);
    if (side.IsSource)
        side.Ftp->SendRetr(side.Path);
    else
        side.Ftp->SendStor(side.Path);
}

void TPipedCopy::TransferStarted(Side& side) {
    if (side.CurrentStep != Step::Transfer || side.TransferStarted)
        return;
    side.TransferStarted = true;
    if (!side.DataProblem.isEmpty()) {
        Fail(side.DataProblem, QString());
        return;
    }
    RestartStallWatch();
    // The final reply comes only after the whole file: the stall watch bounds the data
    // meanwhile, and the reply time-out again once the data has ended.
    side.Ftp->SetTransferReplyExempt(!side.DataEnded);
    if (side.IsSource) {
        StartTarget();
        return;
    }
    PumpToTarget();
}

// The target is asked for nothing before the source sends: its "150" to RETR came and its
// data connection is up, so a refused RETR or a source that cannot connect leaves no file.
void TPipedCopy::StartTarget() {
    if (FSource.TransferStarted && FSource.DataReady && FTarget.CurrentStep == Step::Prepare &&
        FTarget.Ftp->CurrentType() == 1)
        AskPassive(FTarget);
}

void TPipedCopy::TransferComplete(Side& side) {
    if (side.CurrentStep != Step::Transfer && side.CurrentStep != Step::Finish)
        return;
    side.FinalOk = true;
    side.Reply = side.Ftp->LastReply();
    if (!side.DataProblem.isEmpty()) {
        Fail(side.DataProblem, QString());
        return;
    }
    if (!side.DataEnded && !side.IsSource) {
        // "226 Transfer complete" to STOR before this side closed its data: the target took
        // less than was sent.
        Fail(QStringLiteral("The target ended the upload before the end of the file"), side.Reply);
        return;
    }
    CheckFinished();
}

void TPipedCopy::TransferRefused(Side& side) {
    if (side.CurrentStep == Step::Abort) {
        side.AbortOwed = false;
        FinishAbort();
        return;
    }
    if (side.CurrentStep != Step::Transfer && side.CurrentStep != Step::Finish)
        return;
    // A session lost mid-transfer raises this too, with an older reply in place.
    const QString reply = side.Ftp->LastReply();
    if (!side.Ftp->Connected() || ReplyClass(reply) < QLatin1Char('4')) {
        Fail(QStringLiteral("The %1 server's session ended during the transfer")
                 .arg(QString::fromLatin1(side.Name)),
             QString());
        return;
    }
    side.Reply = reply;
    Fail(QStringLiteral("The %1 server refused %2")
             .arg(QString::fromLatin1(side.Name),
                  side.IsSource ? QStringLiteral("RETR") : QStringLiteral("STOR")),
         side.Reply);
}

void TPipedCopy::SessionEnded(Side& side) {
    if (side.CurrentStep == Step::Abort) {
        side.AbortOwed = false;
        FinishAbort();
        return;
    }
    if (!FRunning || side.CurrentStep == Step::Done || side.CurrentStep == Step::Idle)
        return;
    const QString name = QString::fromLatin1(side.Name);
    // A refused certificate or login ("530 Login incorrect") meets the same refusal on a retry.
    if (side.Ftp->CertificateRefused()) {
        Fail(QStringLiteral("The %1 server's certificate was refused: %2").arg(name, side.LastNote),
             QString(), true);
        return;
    }
    const QString reply = side.CurrentStep == Step::Login ? side.Ftp->LastReply() : QString();
    Fail(QStringLiteral("The %1 server's session ended").arg(name), reply,
         reply.startsWith(QLatin1String("530")));
}

// Both final replies and both ends of the data: the target's SIZE, where it has one, says
// what it holds.
void TPipedCopy::CheckFinished() {
    if (!FSource.FinalOk || !FSource.DataEnded || !FTarget.FinalOk || !FTarget.DataEnded)
        return;
    StopTimer(FStallTimer);
    NoteProgress(true);
    SetStep(FSource, Step::Done);
    if (!FTarget.Ftp->HasFeature(QStringLiteral("SIZE"))) {
        Verify();
        return;
    }
    SetStep(FTarget, Step::Verify);
    FTarget.Ftp->SendSize(FTarget.Path);
}

void TPipedCopy::Verify() {
    const qint64 targetSize = FTarget.CurrentStep == Step::Verify ? FTarget.Size : -1;
    SetStep(FTarget, Step::Done);
    const QString problem = PipedSizeProblem(FSourceSize, FOffset, FRead, targetSize);
    if (!problem.isEmpty()) {
        Fail(problem, QString());
        return;
    }
    Succeed(targetSize >= 0);
}

void TPipedCopy::Log(const Side& side, const QString& line) {
    if (OnLog)
        OnLog(this, QString::fromLatin1(side.Name) + QStringLiteral(": ") + line);
}
