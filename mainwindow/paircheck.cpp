#include "mainwindow/paircheck.h"

#include "engine/ftp.h"
#include "mainwindow/pairmemory.h"
#include "mainwindow/transfer_passive.h"

#include <QRandomGenerator>

namespace {

// What is kept of a server's greeting and FEAT to recognise the program by.
constexpr int kMaxServerText = 4096;

QString ProbeFileName() {
    return QStringLiteral(".orvafxp-check-%1")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// The pane's log shows what the check's sessions say, the password masked as in the panes.
QString LogText(const QString& line) {
    if (line.left(4).compare(QLatin1String("PASS"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("PASS xxxxxx");
    return line;
}

} // namespace

TPairCheck::TPairCheck(const TPairCheckSite& first, const TPairCheckSite& second, bool fixPrivate,
                       QObject* parent)
    : QObject(parent), FFixPrivate(fixPrivate) {
    FSite[0] = first;
    FSite[1] = second;
    FBound.setSingleShot(true);
    connect(&FBound, &QTimer::timeout, this, &TPairCheck::ProbeBoundExpired);
    for (int side = 0; side < 2; ++side) {
        FFtp[side] = std::make_unique<TFtp>();
        Bind(side);
    }
}

TPairCheck::~TPairCheck() = default;

QString TPairCheck::LoginId(int side) const {
    const TConnectionProfile& profile = FSite[side].Profile;
    return PairLoginId(profile.Host, profile.Port, profile.User);
}

void TPairCheck::Bind(int side) {
    TFtp& ftp = Ftp(side);
    ftp.OnLoggedIn = [this, side](QObject*) { LoggedIn(side); };
    ftp.OnFtpQuit = [this, side](QObject*) { SessionEnded(side); };
    ftp.OnPasvMode = [this, side](QObject*, const QString& data) { PassiveAnswered(side, data); };
    ftp.OnPasvPort = [this, side](QObject*) { PortAnswered(side); };
    ftp.OnTransferStarted = [this, side](QObject*) {
        if (FStep == Step::Transfer && side == Passive())
            FStorStarted[side] = true;
    };
    ftp.OnPasvComplete = [this, side](QObject*) { DataEnded(side, true); };
    ftp.OnPasvError = [this, side](QObject*) { DataEnded(side, false); };
    ftp.OnSscnDone = [this, side](QObject*, bool accepted) { LinkAnswered(side, accepted); };
    ftp.OnProtDone = [this, side](QObject*, bool accepted) { LinkAnswered(side, accepted); };
    ftp.OnFtpReady = [this, side](QObject*) { Ready(side); };
    ftp.OnFtpInfo = [this, side](QObject*, FtpInfo info, const QString& text) {
        if (info == fiReceived && !FEverLoggedIn[side] && FServerText[side].size() < kMaxServerText)
            FServerText[side] += text.left(kMaxServerText);
        if (!OnLogLine || (info != fiSent && info != fiReceived && info != fiLogNote))
            return;
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                OnLogLine(side, info == fiSent, LogText(trimmed));
        }
    };
}

void TPairCheck::Start() {
    if (Running())
        return;
    FResult = TPairCheckResult();
    for (int side = 0; side < 2; ++side) {
        FResult.Names[side] = FSite[side].Name;
        FServerText[side].clear();
        FEverLoggedIn[side] = FStorSent[side] = FStorStarted[side] = FDeleteAsked[side] = false;
        FWanted[side] = true;
    }
    FResult.TempName = ProbeFileName();
    FPlan.clear();
    FPlanIndex = 0;
    FPlanned = false;
    FCleaning = false;
    FDropPending = false;
    FStep = Step::Login;
    if (EnsureLoggedIn())
        Next();
}

// Logs in the wanted sessions that are not; true when all of them are logged in already.
bool TPairCheck::EnsureLoggedIn() {
    bool all = true;
    for (int side = 0; side < 2; ++side) {
        if (!FWanted[side])
            continue;
        TFtp& ftp = Ftp(side);
        if (FLoggedIn[side] && ftp.Connected())
            continue;
        all = false;
        FLoggedIn[side] = false;
        if (ftp.Busy())
            continue; // its login is under way
        ApplyProfile(ftp, FSite[side].Profile);
        ftp.SetInitialDirectory(FSite[side].Folder);
        ftp.SetReplyTimeoutMs(FReplyTimeoutMs);
        ftp.Connect();
    }
    if (!all)
        FStep = Step::Login;
    return all;
}

void TPairCheck::LoggedIn(int side) {
    if (FStep != Step::Login)
        return;
    FLoggedIn[side] = true;
    if (!FEverLoggedIn[side]) {
        FEverLoggedIn[side] = true;
        FServerText[side] += Ftp(side).Features().join(QLatin1Char('\n'));
        FResult.Programs[side] = RecognizeServer(FServerText[side]);
    }
    for (int each = 0; each < 2; ++each) {
        if (FWanted[each] && !FLoggedIn[each])
            return;
    }
    if (FCleaning) {
        Cleanup();
        return;
    }
    if (!FPlanned)
        PlanProbes();
    Next();
}

void TPairCheck::SessionEnded(int side) {
    FLoggedIn[side] = false;
    switch (FStep) {
    case Step::Idle:
        return;
    case Step::Login:
        if (!FEverLoggedIn[side]) {
            FResult.NotProbed = QStringLiteral("the %1 server did not log in (%2)")
                                    .arg(FSite[side].Name, Ftp(side).LastReply().trimmed());
            Finish();
            return;
        }
        // A later login refused: nothing more can be done on that server.
        FWanted[side] = false;
        if (FCleaning) {
            FResult.LeftBehind[side] = FStorStarted[side];
        } else {
            FResult.Unfinished = QStringLiteral("the %1 server refused a new login (%2)")
                                     .arg(FSite[side].Name, Ftp(side).LastReply().trimmed());
            FPlanIndex = FPlan.size();
        }
        PostNext();
        return;
    case Step::Cleanup:
        if (FDeleteAsked[side]) {
            FDeleteAsked[side] = false;
            FResult.LeftBehind[side] = FStorStarted[side];
            if (!FDeleteAsked[1 - side])
                Finish();
        }
        return;
    case Step::Transfer:
    case Step::Abort:
        if (FOwed[side])
            DataEnded(side, false);
        return;
    case Step::Link:
    case Step::Pasv:
    case Step::Port:
        if (FOwed[side])
            FailProbe(side, FAwaited[side], QStringLiteral("the session ended"));
        return;
    }
}

// Each server in turn passive, the second first: a copy from the first server to the second
// asks the receiver for PASV. Over TLS a protected link comes before clear data.
void TPairCheck::PlanProbes() {
    FPlanned = true;
    const QString why = AddressFamilyProblem(Ftp(0).PeerAddressText(), Ftp(0).AddressIsIPv6(),
                                             Ftp(1).PeerAddressText(), Ftp(1).AddressIsIPv6());
    if (!why.isEmpty()) {
        FResult.NotProbed = why;
        return;
    }
    const bool tls0 = Ftp(0).DataProtected();
    const bool tls1 = Ftp(1).DataProtected();
    QList<TProbeLink> links;
    if (tls0 && tls1)
        links = {TProbeLink::Protected, TProbeLink::Clear};
    else if (tls0 || tls1)
        links = {TProbeLink::Clear};
    else
        links = {TProbeLink::Plain};
    for (int passive : {1, 0}) {
        for (TProbeLink link : links) {
            TPairProbe probe;
            probe.PassiveSide = passive;
            probe.Link = link;
            FPlan.append(probe);
        }
    }
}

// Posted: a probe ends inside an engine event of the session it drops.
void TPairCheck::PostNext() {
    QTimer::singleShot(0, this, [this] {
        if (!Running())
            return;
        if (FDropPending) {
            FDropPending = false;
            DropSessions();
        }
        Next();
    });
}

void TPairCheck::Next() {
    if (!FResult.NotProbed.isEmpty()) {
        Finish();
        return;
    }
    if (!FCleaning && FPlanIndex < FPlan.size()) {
        if (EnsureLoggedIn())
            StartProbe();
        return;
    }
    if (!FCleaning) {
        // Only the servers that were sent a STOR need a session to delete its file; vsftpd
        // makes the file before it refuses the connection ("425 Security: Bad IP connecting.").
        FCleaning = true;
        for (int side = 0; side < 2; ++side)
            FWanted[side] = FStorSent[side];
    }
    if (!FWanted[0] && !FWanted[1]) {
        Finish();
        return;
    }
    if (EnsureLoggedIn())
        Cleanup();
}

void TPairCheck::StartProbe() {
    FProbe = FPlan[FPlanIndex];
    for (int side = 0; side < 2; ++side) {
        FOwed[side] = FDataOk[side] = FSilent[side] = false;
        FDataReply[side].clear();
        FAwaited[side].clear();
    }
    FSscnTried = 0;
    FLinkRefusal = -1;
    SetUpLink();
}

void TPairCheck::Await(int side, const QString& command) {
    FOwed[side] = true;
    FAwaited[side] = command;
}

void TPairCheck::SetUpLink() {
    switch (FProbe.Link) {
    case TProbeLink::Plain:
        SendPassive();
        return;
    case TProbeLink::Protected: {
        if (FSscnTried >= 2) {
            FailProbe(-1,
                      QStringLiteral("neither server takes \"SSCN ON\", so neither can be the TLS "
                                     "client of a protected link between them"),
                      {});
            return;
        }
        // The server that stores first: proftpd as the TLS client of a LIST's data link never
        // starts its handshake (both servers answer 150, then nothing), of a STOR's it does.
        const int side = FSscnTried == 0 ? Passive() : Active();
        FStep = Step::Link;
        Await(side, QStringLiteral("SSCN ON"));
        Ftp(side).SendSscn(true);
        return;
    }
    case TProbeLink::Clear:
        FStep = Step::Link;
        for (int side = 0; side < 2; ++side) {
            if (Ftp(side).DataProtected()) {
                Await(side, QStringLiteral("PROT C"));
                Ftp(side).SendProt(false);
            }
        }
        if (!FOwed[0] && !FOwed[1])
            SendPassive();
        return;
    }
}

void TPairCheck::LinkAnswered(int side, bool accepted) {
    if (FStep != Step::Link || !FOwed[side])
        return;
    FOwed[side] = false;
    if (FProbe.Link == TProbeLink::Protected) {
        if (!accepted) {
            ++FSscnTried;
            SetUpLink();
            return;
        }
        SendPassive();
        return;
    }
    if (!accepted && FLinkRefusal < 0) {
        FLinkRefusal = side;
        FLinkReply = Ftp(side).LastReply();
    }
    if (FOwed[1 - side])
        return;
    if (FLinkRefusal >= 0) {
        FailProbe(FLinkRefusal, QStringLiteral("PROT C"), FLinkReply);
        return;
    }
    SendPassive();
}

void TPairCheck::SendPassive() {
    TFtp& ftp = Ftp(Passive());
    FStep = Step::Pasv;
    const bool ipv6 = ftp.AddressIsIPv6();
    Await(Passive(), ipv6 ? QStringLiteral("EPSV") : QStringLiteral("PASV"));
    ftp.SendPret(QStringLiteral("STOR ") + FResult.TempName);
    if (ipv6)
        ftp.SendEpsv();
    else
        ftp.SendPasv();
}

void TPairCheck::PassiveAnswered(int side, const QString& pasvdata) {
    if (FStep != Step::Pasv || side != Passive() || !FOwed[side])
        return;
    FOwed[side] = false;
    TFtp& ftp = Ftp(side);
    QString address;
    quint16 port = 0;
    bool ok = !IsRefusal(ftp.LastReply());
    if (ok && ftp.AddressIsIPv6()) {
        ok = ParseEpsvPort(ftp.LastReply(), port);
        address = ftp.PeerAddressText();
    } else if (ok) {
        ok = ParsePasvAddress(pasvdata, address, port);
    }
    if (!ok) {
        FailProbe(side, FAwaited[side], ftp.LastReply());
        return;
    }
    // The same guard as the copy's: the other server is sent only where the passive one may
    // send it.
    const TPassiveTarget target = CheckPassiveTarget(
        address, port, ftp.PeerAddressText(), FFixPrivate, FSite[side].PassiveElsewhereAllowed);
    if (target.Outcome == TPassiveTarget::Refused) {
        FailProbe(-1,
                  QStringLiteral("the %1 server's passive address %2 was not used: %3")
                      .arg(FSite[side].Name, address, target.Why),
                  {});
        return;
    }
    const int active = Active();
    FStep = Step::Port;
    if (Ftp(active).AddressIsIPv6()) {
        Await(active, QStringLiteral("EPRT"));
        Ftp(active).SendEprt(EprtArgument(target.Address, port));
    } else {
        Await(active, QStringLiteral("PORT"));
        Ftp(active).SendPort(PortArgument(target.Address, port));
    }
}

void TPairCheck::PortAnswered(int side) {
    if (FStep != Step::Port || side != Active() || !FOwed[side])
        return;
    FOwed[side] = false;
    if (IsRefusal(Ftp(side).LastReply())) {
        FailProbe(side, FAwaited[side], Ftp(side).LastReply());
        return;
    }
    StartData();
}

// STOR first: the passive server then waits for the connection the other one makes for its
// listing (a server that connects at once on PORT has done so already).
void TPairCheck::StartData() {
    FStep = Step::Transfer;
    Await(Passive(), QStringLiteral("STOR"));
    Await(Active(), QStringLiteral("LIST"));
    for (int side = 0; side < 2; ++side)
        FReplyBeforeData[side] = Ftp(side).LastReply();
    FStorSent[Passive()] = true;
    Ftp(Passive()).SendStor(FResult.TempName);
    Ftp(Active()).SendDataList();
    FBound.start(FProbeWaitMs);
}

void TPairCheck::DataEnded(int side, bool ok) {
    if ((FStep != Step::Transfer && FStep != Step::Abort) || !FOwed[side])
        return;
    FOwed[side] = false;
    // A session that ended meanwhile (its reply time-out, the server's close) gave no reply of
    // its own: the last one is still the PASV's or the PORT's.
    const bool answered =
        !FSilent[side] && Ftp(side).Connected() && Ftp(side).LastReply() != FReplyBeforeData[side];
    FDataOk[side] = ok && answered;
    FDataReply[side] = answered ? Ftp(side).LastReply() : QString();
    if (ok && side == Passive())
        FStorStarted[side] = true;
    if (FOwed[0] || FOwed[1])
        return;
    FBound.stop();
    ConcludeProbe();
}

// pure-ftpd without FXP says nothing at all when a foreign connection reaches its passive
// port; vsftpd as a receiver answers nothing, not even ABOR, while it waits for a connection.
void TPairCheck::ProbeBoundExpired() {
    if (FStep == Step::Transfer) {
        FStep = Step::Abort;
        for (int side = 0; side < 2; ++side) {
            if (FOwed[side]) {
                FSilent[side] = true;
                Ftp(side).SendAbort();
            }
        }
        FBound.start(FProbeWaitMs);
        return;
    }
    if (FStep != Step::Abort)
        return;
    for (int side = 0; side < 2; ++side) {
        if (FOwed[side]) {
            FOwed[side] = false;
            Ftp(side).Disconnect();
            FLoggedIn[side] = false;
        }
    }
    ConcludeProbe();
}

// The receiver's reply tells whether the copy would have worked; "425" there is its refusal of
// the other server's connection ("425 Security: Bad IP connecting.").
void TPairCheck::ConcludeProbe() {
    const int passive = Passive();
    const int active = Active();
    if (FDataOk[passive] && FDataOk[active]) {
        FProbe.Worked = true;
        EndProbe();
        return;
    }
    const int side = FDataOk[passive] ? active : passive;
    const QString& reply = FDataReply[side];
    const bool connection = reply.isEmpty() || reply.startsWith(QLatin1String("425"));
    FailProbe(side, connection ? QStringLiteral("the data connection") : FAwaited[side], reply);
}

void TPairCheck::FailProbe(int side, const QString& what, const QString& reply) {
    FBound.stop();
    FProbe.Worked = false;
    FProbe.RefusingSide = side;
    FProbe.Refused = what;
    FProbe.Reply = reply.trimmed();
    EndProbe();
}

// Every probe runs in fresh sessions: nothing one probe left on a server (SSCN or PROT C in
// force, a STOR the server still holds for a connection that never came) reaches the next.
void TPairCheck::EndProbe() {
    FResult.Probes.append(FProbe);
    ++FPlanIndex;
    FBound.stop();
    FOwed[0] = FOwed[1] = false;
    FStep = Step::Login;
    // Dropped from the posted step, not inside the engine event that ended the probe.
    FDropPending = true;
    PostNext();
}

void TPairCheck::DropSessions() {
    for (int side = 0; side < 2; ++side) {
        FOwed[side] = false;
        FLoggedIn[side] = false;
        if (Ftp(side).Connected() || Ftp(side).Busy())
            Ftp(side).Disconnect();
    }
}

void TPairCheck::Cleanup() {
    FStep = Step::Cleanup;
    for (int side = 0; side < 2; ++side) {
        if (!FWanted[side])
            continue;
        FDeleteAsked[side] = true;
        Ftp(side).DeleteFile(FResult.TempName);
    }
}

void TPairCheck::Ready(int side) {
    if (FStep != Step::Cleanup || !FDeleteAsked[side])
        return;
    FDeleteAsked[side] = false;
    // A refusal means the file is still there only where the server said it took the STOR.
    if (IsRefusal(Ftp(side).LastReply()) && FStorStarted[side])
        FResult.LeftBehind[side] = true;
    if (!FDeleteAsked[1 - side])
        Finish();
}

void TPairCheck::Finish() {
    FBound.stop();
    FOwed[0] = FOwed[1] = false;
    FStep = Step::Idle;
    FDropPending = false;
    Remember();
    QTimer::singleShot(0, this, [this] {
        DropSessions();
        if (OnDone)
            OnDone(this);
    });
}

void TPairCheck::Remember() {
    if (FMemory == nullptr || !FResult.NotProbed.isEmpty())
        return;
    const TPairProbe* working = FResult.FirstWorking();
    // A way found before is forgotten only once every way was tried and none works.
    if (working == nullptr && !FResult.Unfinished.isEmpty())
        return;
    const bool written = working != nullptr ? FMemory->Remember(LoginId(0), LoginId(1),
                                                                LoginId(working->PassiveSide))
                                            : FMemory->Forget(LoginId(0), LoginId(1));
    FResult.NotRemembered = !written;
}
