#include "engine/ftp.h"

#include <QCoreApplication>
#include <QTimerEvent>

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

// ---------------------------------------------------------------- entrance and sending

bool TFtp::EnterGated(bool resetsSuccess) {
    if (resetsSuccess)
        SuccessValue = true;
    if (!ConnectedValue) {
        Info(fiDisconnected, QString());
        return false;
    }
    if (BusyValue) {
        Info(fiBusy, QString());
        return false;
    }
    BusyValue = true;
    return true;
}

void TFtp::StartGated(PendingEventCode event, const QString& command, int state) {
    PendingEvent = event;
    // A raw command still waits for its reply: that reply must not be taken for this one's.
    if (RawReplyOutstanding) {
        HeldGated = HeldCommand{command, state, -1};
        return;
    }
    SendCommand(command, state);
}

void TFtp::SendLine(const QString& text) {
    QString line = text;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    line += QLatin1String("\r\n");
    if (Stopped)
        return;
    Info(fiSent, line);
    QByteArray bytes = line.toUtf8();
    while (!bytes.isEmpty()) {
        QCoreApplication::processEvents();
        if (Stopped)
            return;
        const int sent = SendBuffer(bytes.constData(), int(bytes.size()));
        bytes.remove(0, sent);
        if (CheckSocketError())
            return;
    }
}

void TFtp::SendCommand(const QString& text, int state) {
    SendLine(text);
    ReplyState = state;
}

void TFtp::SendHeld(const HeldCommand& command) {
    if (command.pendingEvent >= 0)
        PendingEvent = command.pendingEvent;
    if (command.state == rsRaw)
        RawReplyOutstanding = true;
    if (command.state == rsTransfer)
        FTransferWaiting = true;
    SendCommand(command.text, command.state);
}

// A gated operation still waiting for its reply keeps its state: an ungated command sent now
// would take that reply for its own and leave the operation hanging, so it waits its turn.
void TFtp::SendUngated(const HeldCommand& command) {
    if (AwaitingGatedReply() || HeldGated) {
        HeldUngated.append(command);
        return;
    }
    SendHeld(command);
}

bool TFtp::AwaitingGatedReply() const {
    if (!ConnectedValue)
        return false;
    switch (ReplyState) {
    case rsGreeting:
    case rsUser:
    case rsPass:
    case rsAcct:
    case rsSyst:
    case rsLoginCwd:
    case rsPwd:
    case rsTypeA:
    case rsPort:
    case rsRnfr:
    case rsRnto:
    case rsSimple:
    case rsQuit:
    case rsAbort:
        return true;
    case rsList:
        return !ControlDone;
    default:
        return false;
    }
}

void TFtp::FlushHeldUngated() {
    while (!HeldUngated.isEmpty() && !AwaitingGatedReply() && !HeldGated && !Stopped) {
        HeldCommand command = HeldUngated.takeFirst();
        // The operation just answered still has its completion to raise with the ready
        // notification posted for it; a held PASV must not overwrite it.
        if (PendingEvent != peNone)
            command.pendingEvent = -1;
        SendHeld(command);
    }
}

void TFtp::ClearHeldCommands() {
    FTransferWaiting = false;
    if (FAbortSettleTimer != 0)
        killTimer(FAbortSettleTimer);
    FAbortSettleTimer = 0;
    HeldUngated.clear();
    HeldGated.reset();
    RawReplyOutstanding = false;
}

// ---------------------------------------------------------------- operations

void TFtp::Connect() {
    if (BusyValue) {
        Info(fiBusy, QString());
        return;
    }
    OnTimeOut = [this](QObject*) { FailConnection(feTimeout); };
    SuccessValue = true;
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
    ReplyLines = MultiLineState();
    ReplyState = rsGreeting;
    ClearHeldCommands();
    ControlRemainder.clear();
    OnConnect = [this](QObject*) { ControlConnected(this); };
    OnRead = [this](QObject*) { ControlRead(this); };
    OnClose = [this](QObject*) { ControlClosed(this); };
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
    UseResolvedAddress();
    SetPort(FtpPortValue);
    AddressText = AddressToText();
    Info(fiConnecting, AddressText);
    StartConnect();
    CheckSocketError();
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
    SendUngated({line, rsRaw, -1});
}

void TFtp::SetTransferType(bool image) {
    SendUngated({image ? QStringLiteral("TYPE I") : QStringLiteral("TYPE A"), rsType, -1});
}

void TFtp::SendPasv() {
    SendUngated({QStringLiteral("PASV"), rsPasv, pePasv});
}

void TFtp::SendPort(const QString& argument) {
    SendUngated({QStringLiteral("PORT ") + argument, rsSitePort, -1});
}

void TFtp::SendRetr(const QString& name) {
    SendUngated({QStringLiteral("RETR ") + name, rsTransfer, -1});
}

void TFtp::SendStor(const QString& name) {
    SendUngated({QStringLiteral("STOR ") + name, rsTransfer, -1});
}

int TFtp::Disconnect() {
    // The owner takes a Disconnect as the end of the session and may connect again at once:
    // nothing of this session may linger, nor complete into the next one.
    ++SessionId;
    StopListingWatch();
    ClearHeldCommands();
    CloseListingSockets();
    BusyValue = false;
    ConnectedValue = false;
    PendingEvent = peNone;
    ReplyState = rsIdle;
    HandlingReply = false;
    return TStarSocket::Disconnect();
}

// ---------------------------------------------------------------- receiving

void TFtp::ControlConnected(QObject*) {
    if (CheckSocketError())
        return;
    ReplyState = rsGreeting;
    Info(fiConnected, AddressText);
    ConnectedValue = true;
    RestartProbePending = true;
    ControlRemainder.clear();
    HandlingReply = false;
}

void TFtp::ControlClosed(QObject*) {
    // Without the control connection no listing can finish; its sockets go with it.
    StopListingWatch();
    CloseListingSockets();
    Info(fiDisconnected, QStringLiteral("Disconnected"));
    PostReady();
    PostQuit();
    ConnectedValue = false;
}

void TFtp::ControlRead(QObject*) {
    if (HandlingReply || Stopped)
        return;
    char buffer[2048];
    // A server that keeps the socket full would keep this loop going for ever and freeze the
    // window; after a bounded number of reads the loop yields, and the next read notification
    // carries on where it stopped.
    for (int reads = 0; !Stopped && reads < MaxReadsPerNotification; ++reads) {
        const int count = ReceiveBuffer(buffer, int(sizeof buffer));
        if (CheckSocketError())
            return;
        const QByteArray chunk = TextUpToNul(QByteArray(buffer, count));
        Info(fiReceived, DecodeServerText(chunk));
        if (chunk.isEmpty())
            return;
        ControlRemainder += chunk;
        QByteArray line;
        while (TakeCrLfLine(ControlRemainder, line)) {
            if (line.size() > MaxReplyLineLength) {
                FailConnection(feProtocol);
                return;
            }
            HandlingReply = true;
            HandleReplyLine(DecodeServerText(line));
            HandlingReply = false;
            // A handler that closed the connection ends the loop: nothing is left to read.
            if (Stopped || !IsOpen())
                return;
        }
        if (ControlRemainder.size() > MaxReplyLineLength) {
            ControlRemainder.clear();
            FailConnection(feProtocol);
            return;
        }
    }
}

void TFtp::HandleReplyLine(const QString& line) {
    if (ClassifyReplyLine(ReplyLines, line) == ReplyLineKind::Final)
        HandleFinalLine(line);
}

void TFtp::HandleFinalLine(const QString& r) {
    switch (ReplyState) {
    case rsGreeting:
        ReplyGreeting(r);
        break;
    case rsUser:
        ReplyUser(r);
        break;
    case rsPass:
        ReplyPass(r);
        break;
    case rsAcct:
        ReplyAcct(r);
        break;
    case rsSyst:
        ReplySyst(r);
        break;
    case rsLoginCwd:
        ReplyLoginCwd(r);
        break;
    case rsPwd:
        ReplyPwd(r);
        break;
    case rsTypeA:
        ReplyTypeA(r);
        break;
    case rsPort:
        ReplyPort(r);
        break;
    case rsList:
        ReplyList(r);
        break;
    case rsRnfr:
        ReplyRnfr(r);
        break;
    case rsRnto:
        ReplyRnto(r);
        break;
    case rsSimple:
        ReplySimple(r);
        break;
    case rsQuit:
        ReplyQuit(r);
        break;
    case rsPasv:
        ReplyPasv(r);
        break;
    case rsType:
        if (OnTransType)
            OnTransType(this);
        break;
    case rsSitePort:
        if (OnPasvPort)
            OnPasvPort(this);
        break;
    case rsTransfer:
        ReplyTransfer(r);
        break;
    case rsRaw:
        ReplyRaw(r);
        break;
    case rsAbort:
        ReplyAbort(r);
        break;
    default:
        break;
    }
    FlushHeldUngated();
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
    SendLine(QStringLiteral("QUIT"));
    ReplyState = rsQuit;
}

void TFtp::LoginRefused() {
    ReportError(feAccessDenied);
    Info(fiDisconnected, QStringLiteral("Disconnected"));
    PostReady();
    PostQuit();
    ConnectedValue = false;
    TStarSocket::Disconnect();
    ReplyState = rsIdle;
}

void TFtp::ReplySyst(const QString& r) {
    PendingEvent = peLoggedIn;
    ServerTypeValue = DetectServerType(r);
    LoginPhase = true;
    Info(fiLoggedIn, QStringLiteral("Logged in"));
    SendCommand(QStringLiteral("REST 100"), rsSimple);
}

void TFtp::ReplyLoginCwd(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2'))
        Info(fiCommandFailed, QString());
    Info(fiLoggedIn, QStringLiteral("Logged in"));
    ReplyState = rsIdle;
    PostReady();
}

void TFtp::ReplySimple(const QString& r) {
    const bool restartAnswer = ReplyClass(r) == QLatin1Char('3') || r.startsWith("504");
    if (LoginPhase && RestartProbePending) {
        RestartProbePending = false;
        if (restartAnswer) {
            Info(fiRestartSupported, QString());
            SendCommand(QStringLiteral("REST 0"), rsSimple);
            return;
        }
        // A refused probe ("501 Resuming transfers not allowed in ASCII mode") only tells that
        // restarts are not offered: the login still enters the start directory.
        LoginPhase = false;
        SendCommand(QStringLiteral("CWD ") + InitialDirectoryValue, rsLoginCwd);
        return;
    }
    if (restartAnswer && LoginPhase) {
        LoginPhase = false;
        SendCommand(QStringLiteral("CWD ") + InitialDirectoryValue, rsLoginCwd);
        return;
    }
    if (ReplyClass(r) != QLatin1Char('2')) {
        Info(fiCommandFailed, QString());
        SuccessValue = false;
    }
    ReplyState = rsIdle;
    PostReady();
}

void TFtp::ReplyRnfr(const QString& r) {
    if (ReplyClass(r) == QLatin1Char('3')) {
        SendCommand(QStringLiteral("RNTO ") + RenameTarget, rsRnto);
        return;
    }
    Info(fiCommandFailed, QString());
    SuccessValue = false;
    ReplyState = rsIdle;
    PostReady();
}

void TFtp::ReplyRnto(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        Info(fiCommandFailed, QString());
        SuccessValue = false;
    }
    ReplyState = rsIdle;
    PostReady();
}

void TFtp::ReplyQuit(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2'))
        FailConnection(feNone);
    ReplyState = rsIdle;
}

void TFtp::ReplyPasv(const QString& r) {
    if (OnPasvMode)
        OnPasvMode(this, PasvData(r));
}

void TFtp::ReplyTransfer(const QString& r) {
    const QChar c = ReplyClass(r);
    if (c != QLatin1Char('1'))
        FTransferWaiting = false;
    if (c == QLatin1Char('2')) {
        if (OnPasvComplete)
            OnPasvComplete(this);
    } else if (c == QLatin1Char('4') || c == QLatin1Char('5')) {
        if (OnPasvError)
            OnPasvError(this);
    }
}

void TFtp::ReplyRaw(const QString& r) {
    Info(fiQuoteReply, QString());
    if (ReplyClass(r) == QLatin1Char('1'))
        return;
    RawReplyOutstanding = false;
    if (HeldGated) {
        const HeldCommand gated = *HeldGated;
        HeldGated.reset();
        SendHeld(gated);
    }
}

void TFtp::SendAbort() {
    if (!FTransferWaiting || !ConnectedValue || Stopped)
        return;
    FAbortFirstReplySeen = false;
    SendCommand(QStringLiteral("ABOR"), rsAbort);
}

// Servers answer ABOR of a running transfer with the transfer's 426 and then 226; of a
// transfer that has just ended with its 226 and then 225 or 226; some send one 226 or 225 for
// both. A lone 226 is therefore given a moment for a second reply.
void TFtp::ReplyAbort(const QString& r) {
    const QChar c = ReplyClass(r);
    if (c == QLatin1Char('1'))
        return;
    if (FAbortFirstReplySeen || r.startsWith(QLatin1String("225"))) {
        FinishAbort();
        return;
    }
    FAbortFirstReplySeen = true;
    if (c == QLatin1Char('2'))
        FAbortSettleTimer = startTimer(kAbortSettleMs);
}

void TFtp::FinishAbort() {
    if (FAbortSettleTimer != 0)
        killTimer(FAbortSettleTimer);
    FAbortSettleTimer = 0;
    FAbortFirstReplySeen = false;
    FTransferWaiting = false;
    ReplyState = rsIdle;
    if (OnPasvError)
        OnPasvError(this);
    FlushHeldUngated();
}

// ---------------------------------------------------------------- notifications and failures

void TFtp::HandleMessage(int number, quintptr wParam, quintptr) {
    if (number == FtpErrorMessage) {
        if (OnFtpError)
            OnFtpError(this, FtpError(wParam), QStringLiteral("Error"));
        return;
    }
    if (quint32(wParam) != SessionId)
        return; // posted by a session that Disconnect has dropped
    if (number == FtpQuitMessage) {
        BusyValue = false;
        if (OnFtpQuit)
            OnFtpQuit(this);
    } else if (number == FtpReadyMessage) {
        BusyValue = false;
        if (OnFtpReady)
            OnFtpReady(this);
        const int code = PendingEvent;
        PendingEvent = peNone;
        RaisePendingEvent(code);
    }
}

void TFtp::RaisePendingEvent(int code) {
    TNotifyEvent* event = nullptr;
    switch (code) {
    case peLoggedIn:
        event = &OnLoggedIn;
        break;
    case peDirectoryChanged:
        event = &OnDirectoryChanged;
        break;
    case peDirectoryCreated:
        event = &OnDirectoryCreated;
        break;
    case peDirectoryDeleted:
        event = &OnDirectoryDeleted;
        break;
    case peFileDeleted:
        event = &OnFileDeleted;
        break;
    case peListingDone:
        event = &OnListingDone;
        break;
    case peFileRenamed:
        event = &OnFileRenamed;
        break;
    default:
        return;
    }
    if (*event)
        (*event)(this);
}

void TFtp::PostReady() {
    PostMessage(FtpReadyMessage, SessionId);
}

void TFtp::PostQuit() {
    PostMessage(FtpQuitMessage, SessionId);
}

void TFtp::Info(FtpInfo info, const QString& text) {
    if (OnFtpInfo)
        OnFtpInfo(this, info, text);
}

void TFtp::ReportError(FtpError code) {
    SuccessValue = false;
    if (OnFtpError)
        OnFtpError(this, code, QStringLiteral("Error"));
}

void TFtp::FailConnection(FtpError code) {
    if (Stopped)
        return;
    StopListingWatch();
    ClearHeldCommands();
    CloseListingSockets();
    TStarSocket::Disconnect();
    ConnectedValue = false;
    SuccessValue = false;
    if (OnFtpError)
        OnFtpError(this, code, QStringLiteral("Error"));
    PostQuit();
}

bool TFtp::CheckSocketError() {
    if (Stopped || LastError == SocketError::None)
        return false;
    const FtpError code = FtpErrorFromSocketError(LastError);
    FailConnection(code);
    ShutDownConnection();
    return true;
}

void TFtp::ShutDownConnection() {
    if (Stopped)
        return;
    Stopped = true;
    StopListingWatch();
    CloseListingSockets();
    TStarSocket::Disconnect();
    PostQuit();
}

void TFtp::timerEvent(QTimerEvent* e) {
    if (FAbortSettleTimer != 0 && e->timerId() == FAbortSettleTimer) {
        FinishAbort();
        return;
    }
    if (ListingWatchTimer != 0 && e->timerId() == ListingWatchTimer) {
        ListingStalled();
        return;
    }
    TStarSocket::timerEvent(e);
}
