// TFtp: construction, properties, the operations and the reply state table.

#include "engine/ftp.h"

TFtp::TFtp(QObject* owner) : TStarSocket(owner) {
    FtpPortValue = 21;
    OnMessage = [this](int number, quintptr w, quintptr l) { HandleMessage(number, w, l); };
    ListenSocket = new TStarSocket(this);
    DataSocket = new TStarSocket(this);
    ListenSocket->StartWinsock();
    DataSocket->StartWinsock();
}

TFtp::~TFtp() {
    StopListingWatch();
    TStarSocket::Disconnect();
}

void TFtp::SetWinsockStarted(bool value) {
    if (value)
        StartWinsock();
    else
        UnloadWinsock();
}

// ---------------------------------------------------------------- operations

void TFtp::Connect() {
    if (BusyValue) {
        Info(fiBusy, QString());
        return;
    }
    OnTimeOut = [this](QObject*) {
        LastError = SocketError::TimedOut; // for the note of the next address's try
        if (!TryNextAddress())
            FailConnection(feTimeout);
    };
    FTryingResolved = false;
    SuccessValue = true;
    FCertificateRefused = false;
    if (!StartWinsock()) {
        ReportError(feWinsockInit);
        return;
    }
    if (FtpServerText.isEmpty()) {
        QString value;
        if (OnFtpNeedInfo)
            OnFtpNeedInfo(this, niServer, value);
        if (value.isEmpty()) {
            ReportError(feNoServer);
            return;
        }
        SetFtpServer(value);
    }
    if (FtpPortValue == 0)
        FtpPortValue = 21;
    // A new session: whatever an earlier one posted and the owner has not seen yet is dropped.
    EndSession();
    ++SessionId;
    FSessionLive = true;
    SetReplyState(rsGreeting);
    OnConnect = [this](QObject*) { ControlConnected(this); };
    OnRead = [this](QObject*) { ControlRead(this); };
    OnClose = [this](QObject*) { ControlClosed(this); };
    OnWrite = [this](QObject*) { FlushWrites(); };
    OnTlsDone = [this](QObject*) { ControlTlsDone(); };
    CreateSocket();
    Stopped = false;
    if (CheckSocketError())
        return;
    if (!AddressText.isEmpty()) {
        SetAddress(AddressText);
        SetPort(FtpPortValue);
        if (LastError == SocketError::None)
            StartConnect();
        CheckSocketError();
    } else {
        Info(fiResolving, HostNameText);
        ResolveHost(HostNameText);
        CheckSocketError();
    }
}

void TFtp::HostResolved() {
    if (CheckSocketError())
        return;
    FTryingResolved = true;
    FAddressIndex = 0;
    ConnectToResolved();
}

void TFtp::ConnectToResolved() {
    UseResolvedAddress(FAddressIndex);
    SetPort(FtpPortValue);
    AddressText = AddressToText();
    Info(fiConnecting, AddressText);
    StartConnect();
    if (LastError != SocketError::None && TryNextAddress())
        return;
    CheckSocketError();
}

// A name may stand for several addresses of both families: when the connect to one fails, the
// next is tried, in the resolver's order.
bool TFtp::TryNextAddress() {
    if (!FTryingResolved || ConnectedValue || Stopped ||
        FAddressIndex + 1 >= ResolvedAddressCount())
        return false;
    Note(QStringLiteral("Connecting to %1 failed (socket error %2): trying the next address")
             .arg(AddressText)
             .arg(LastError));
    ++FAddressIndex;
    TStarSocket::Disconnect();
    CreateSocket();
    if (!CheckSocketError())
        ConnectToResolved();
    return true;
}

void TFtp::ChangeDirectory(const QString& directory) {
    if (!EnterGated(true))
        return;
    InitialDirectoryValue = directory;
    StartGated(peDirectoryChanged, QStringLiteral("CWD ") + directory, rsSimple);
}

void TFtp::MakeDirectory(const QString& name) {
    if (EnterGated(true))
        StartGated(peDirectoryCreated, QStringLiteral("MKD ") + name, rsSimple);
}

void TFtp::RemoveDirectory(const QString& name) {
    if (EnterGated(true))
        StartGated(peDirectoryDeleted, QStringLiteral("RMD ") + name, rsSimple);
}

void TFtp::DeleteFile(const QString& name) {
    if (EnterGated(true))
        StartGated(peFileDeleted, QStringLiteral("DELE ") + name, rsSimple);
}

void TFtp::RenameFile(const QString& oldName, const QString& newName) {
    if (!EnterGated(true))
        return;
    RenameTarget = newName;
    StartGated(peFileRenamed, QStringLiteral("RNFR ") + oldName, rsRnfr);
}

void TFtp::ListDirectory(bool full) {
    if (!EnterGated(false))
        return;
    ListFull = full;
    StartGated(peListingDone, QStringLiteral("PWD"), rsPwd);
}

void TFtp::Quote(const QString& line) {
    Enqueue(line, rsRaw, false);
}

void TFtp::SetTransferType(bool image) {
    FTypeRequests.append(image);
    Enqueue(image ? QStringLiteral("TYPE I") : QStringLiteral("TYPE A"), rsType, false);
}

void TFtp::SendPasv() {
    Enqueue(QStringLiteral("PASV"), rsPasv, false);
}

void TFtp::SendPort(const QString& argument) {
    Enqueue(QStringLiteral("PORT ") + argument, rsSitePort, false);
}

void TFtp::SendEpsv() {
    Enqueue(QStringLiteral("EPSV"), rsPasv, false);
}

void TFtp::SendEprt(const QString& argument) {
    Enqueue(QStringLiteral("EPRT ") + argument, rsSitePort, false);
}

void TFtp::SendRetr(const QString& name) {
    Enqueue(QStringLiteral("RETR ") + name, rsTransfer, false);
}

void TFtp::SendStor(const QString& name) {
    Enqueue(QStringLiteral("STOR ") + name, rsTransfer, false);
}

void TFtp::SendDataList() {
    Enqueue(QStringLiteral("LIST"), rsTransfer, false);
}

// ABOR goes out at once, beside the STOR or RETR that waits: both replies are then awaited in
// the abort's state.
void TFtp::SendAbort() {
    if (!FAwaiting || ReplyState != rsTransfer || !ConnectedValue || Stopped)
        return;
    FAbortFirstReplySeen = false;
    SendCommand(QStringLiteral("ABOR"), rsAbort);
}

// ---------------------------------------------------------------- the state table

void TFtp::AskIfEmpty(TFtpInfoNeeded need, QString& value) {
    if (value.isEmpty() && OnFtpNeedInfo)
        OnFtpNeedInfo(this, need, value);
}

void TFtp::ReplyGreeting(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        FailConnection(feServerDown);
        return;
    }
    if (!FSecured && (FTlsMode == tmExplicit || FTlsMode == tmExplicitIfOffered)) {
        SendCommand(QStringLiteral("AUTH TLS"), rsAuth);
        return;
    }
    if (FSecured) {
        SendCommand(QStringLiteral("PBSZ 0"), rsPbsz);
        return;
    }
    SendUser();
}

void TFtp::SendUser() {
    AskIfEmpty(niUserName, UserNameValue);
    SendCommand(QStringLiteral("USER ") + UserNameValue, rsUser);
}

void TFtp::ReplyUser(const QString& r) {
    const QChar c = ReplyClass(r);
    if (c == QLatin1Char('2')) {
        SendCommand(QStringLiteral("SYST"), rsSyst);
    } else if (c == QLatin1Char('3')) {
        AskIfEmpty(niPassword, UserPasswordValue);
        SendCommand(QStringLiteral("PASS ") + UserPasswordValue, rsPass);
    } else {
        LoginRefused();
    }
}

void TFtp::ReplyPass(const QString& r) {
    const QChar c = ReplyClass(r);
    if (c == QLatin1Char('2')) {
        SendCommand(QStringLiteral("SYST"), rsSyst);
    } else if (c == QLatin1Char('3')) {
        AskIfEmpty(niAccount, UserAccountValue);
        SendCommand(QStringLiteral("ACCT ") + UserAccountValue, rsAcct);
    } else {
        LoginRefused();
    }
}

void TFtp::ReplyAcct(const QString& r) {
    if (ReplyClass(r) == QLatin1Char('2')) {
        SendCommand(QStringLiteral("SYST"), rsSyst);
        return;
    }
    ReportError(feAccessDenied);
    SendCommand(QStringLiteral("QUIT"), rsQuit);
}

void TFtp::LoginRefused() {
    ReportError(feAccessDenied);
    Info(fiDisconnected, QStringLiteral("Disconnected"));
    EndSession();
    PostReady();
    PostQuit();
    ConnectedValue = false;
    TStarSocket::Disconnect();
}

void TFtp::ReplySyst(const QString& r) {
    PendingEvent = peLoggedIn;
    ServerTypeValue = DetectServerType(r);
    LoginPhase = true;
    Info(fiLoggedIn, QStringLiteral("Logged in"));
    SendCommand(QStringLiteral("REST 100"), rsRestProbe);
}

// The restart probe: accepted (3xx, or "504" for a bad parameter) it is reset with "REST 0";
// whatever else the server says, and whatever it says to "REST 0", the login goes on to its CWD.
void TFtp::ReplyRestProbe(const QString& r) {
    RestartProbePending = false;
    if (ReplyClass(r) == QLatin1Char('3') || r.startsWith(QLatin1String("504"))) {
        Info(fiRestartSupported, QString());
        SendCommand(QStringLiteral("REST 0"), rsRestReset);
        return;
    }
    SendLoginCwd();
}

void TFtp::SendLoginCwd() {
    LoginPhase = false;
    SendCommand(QStringLiteral("CWD ") + InitialDirectoryValue, rsLoginCwd);
}

// What the server offers decides the listing and the names: FEAT once a session, after the
// login's CWD.
void TFtp::ReplyLoginCwd(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2'))
        Info(fiCommandFailed, QString());
    if (FFeaturesKnown) {
        FinishLogin();
        return;
    }
    FFeatures.clear();
    SendCommand(QStringLiteral("FEAT"), rsLoginFeat);
}

void TFtp::FinishLogin() {
    Info(fiLoggedIn, QStringLiteral("Logged in"));
    EndOperation();
}

void TFtp::ReplySimple(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        Info(fiCommandFailed, QString());
        SuccessValue = false;
    }
    EndOperation();
}

void TFtp::ReplyRnfr(const QString& r) {
    if (ReplyClass(r) == QLatin1Char('3')) {
        SendCommand(QStringLiteral("RNTO ") + RenameTarget, rsRnto);
        return;
    }
    Info(fiCommandFailed, QString());
    SuccessValue = false;
    EndOperation();
}

void TFtp::ReplyRnto(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        Info(fiCommandFailed, QString());
        SuccessValue = false;
    }
    EndOperation();
}

// The QUIT after a refused account: the login has ended either way, so the session ends here
// too rather than leave a connection that is not logged in and holds Busy.
void TFtp::ReplyQuit(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        FailConnection(feNone);
        return;
    }
    Info(fiDisconnected, QStringLiteral("Disconnected"));
    EndSession();
    TStarSocket::Disconnect();
    ConnectedValue = false;
    PostQuit();
}

void TFtp::ReplyPasv(const QString& r) {
    if (OnPasvMode)
        OnPasvMode(this, PasvData(r));
}

void TFtp::ReplyTransfer(const QString& r) {
    const QChar c = ReplyClass(r);
    if (c == QLatin1Char('2')) {
        if (OnPasvComplete)
            OnPasvComplete(this);
    } else if (c == QLatin1Char('4') || c == QLatin1Char('5')) {
        if (OnPasvError)
            OnPasvError(this);
    }
}

void TFtp::ReplyRaw(const QString&) {
    Info(fiQuoteReply, QString());
}

// Servers answer ABOR of a running transfer with the transfer's 426 and then 226; of a
// transfer that has just ended with its 226 and then 225 or 226; some send one 226 or 225 for
// both. A lone 226 is therefore given a moment for a second reply.
void TFtp::ReplyAbort(const QString& r) {
    if (FAbortFirstReplySeen || r.startsWith(QLatin1String("225"))) {
        FinishAbort();
        return;
    }
    FAbortFirstReplySeen = true;
    FAwaiting = true;
    SetReplyState(rsAbort);
    if (ReplyClass(r) == QLatin1Char('2'))
        FAbortSettleTimer = startTimer(kAbortSettleMs);
}

void TFtp::FinishAbort() {
    if (FAbortSettleTimer != 0)
        killTimer(FAbortSettleTimer);
    FAbortSettleTimer = 0;
    FAbortFirstReplySeen = false;
    FAwaiting = false;
    SetReplyState(rsIdle);
    RestartReplyTimer();
    if (OnPasvError)
        OnPasvError(this);
}
