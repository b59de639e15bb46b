// The control connection's rule (see ftp.h): the command queue, sending, receiving, the reply
// time-out, the notifications and the one teardown every session's end goes through.

#include "engine/ftp.h"

#include <QTimerEvent>

// ---------------------------------------------------------------- entrance and queue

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

void TFtp::StartGated(PendingEventCode event, const QString& command, ReplyStateCode state) {
    PendingEvent = event;
    Enqueue(command, state, true);
}

void TFtp::Enqueue(const QString& text, ReplyStateCode state, bool startsOperation,
                   int replyTimeoutMs, bool letsNextFollow) {
    // Between sessions there is nobody to send to: the command is not kept for the next one.
    if (!IsOpen() || Stopped)
        return;
    FQueue.append({text, state, startsOperation, replyTimeoutMs, letsNextFollow});
    PumpQueue();
}

// Sends the oldest queued command once nothing waits for a reply and no operation runs.
void TFtp::PumpQueue() {
    TakeSentAhead();
    while (!FQueue.isEmpty() && ConnectedValue && !Stopped && !FAwaiting &&
           FOperation == Operation::None) {
        const QueuedCommand command = FQueue.takeFirst();
        if (command.startsOperation)
            FOperation = Operation::Gated;
        SendCommand(command.text, command.state, command.replyTimeoutMs, command.letsNextFollow);
    }
    SendAhead();
}

// The oldest command sent ahead is the one awaited now: its reply is the next final one.
void TFtp::TakeSentAhead() {
    if (FAwaiting || FSentAhead.isEmpty() || !ConnectedValue || Stopped)
        return;
    const QueuedCommand command = FSentAhead.takeFirst();
    AwaitReply(command.text, command.state, command.replyTimeoutMs);
    FAwaitedLetsNextFollow = command.letsNextFollow;
}

// Commands go out behind an awaited command that lets them, without waiting for its reply,
// as long as each one sent lets the next follow.
void TFtp::SendAhead() {
    while (FAwaiting && !FQueue.isEmpty() && ConnectedValue && !Stopped &&
           FOperation == Operation::None && FSentAhead.size() < kMaxSentAhead &&
           (FSentAhead.isEmpty() ? FAwaitedLetsNextFollow : FSentAhead.last().letsNextFollow) &&
           MayFollowUnanswered(FQueue.front())) {
        const QueuedCommand command = FQueue.takeFirst();
        if (!SendLine(command.text))
            return;
        FSentAhead.append(command);
    }
}

// Commands answered by one final reply that changes nothing about how later lines are read.
bool TFtp::MayFollowUnanswered(const QueuedCommand& command) {
    if (command.startsOperation)
        return false;
    switch (command.state) {
    case rsType:
    case rsPasv:
    case rsCopyPret:
    case rsSize:
        return true;
    default:
        return false;
    }
}

// The running operation has its outcome: its completion is posted and the queue moves on.
void TFtp::EndOperation() {
    FOperation = Operation::None;
    PostReady();
    PumpQueue();
}

// ---------------------------------------------------------------- sending

bool TFtp::SendLine(const QString& text) {
    QString line = text;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    line += QLatin1String("\r\n");
    if (Stopped)
        return false;
    const quint32 session = SessionId;
    Info(fiSent, DisplayServerText(line));
    if (session != SessionId || Stopped)
        return false; // the owner ended the session from the log
    FWriteBuffer += FCodec.Encode(line);
    FlushWrites();
    return session == SessionId && !Stopped;
}

// Hands the socket what it takes now; the rest goes when it can take more. Nothing else runs
// meanwhile, so no other command can slip in between.
void TFtp::FlushWrites(QObject*) {
    while (!FWriteBuffer.isEmpty() && !Stopped) {
        const int sent = SendBuffer(FWriteBuffer.constData(), int(FWriteBuffer.size()));
        if (CheckSocketError())
            return;
        if (sent <= 0) {
            WatchWritable();
            return;
        }
        FWriteBuffer.remove(0, sent);
    }
}

void TFtp::SendCommand(const QString& text, ReplyStateCode state, int replyTimeoutMs,
                       bool letsNextFollow) {
    if (!SendLine(text))
        return;
    AwaitReply(text, state, replyTimeoutMs);
    FAwaitedLetsNextFollow = letsNextFollow;
}

void TFtp::AwaitReply(const QString& text, ReplyStateCode state, int replyTimeoutMs) {
    FCommandReplyTimeoutMs = replyTimeoutMs;
    SetReplyState(state);
    FAwaiting = true;
    FAwaitedLetsNextFollow = false;
    FAwaitedWord = text.section(QLatin1Char(' '), 0, 0);
    RestartReplyTimer();
}

// ---------------------------------------------------------------- receiving

void TFtp::ControlConnected(QObject*) {
    if (LastError != SocketError::None && TryNextAddress())
        return;
    if (CheckSocketError())
        return;
    SetReplyState(rsGreeting);
    ConnectedValue = true;
    RestartProbePending = true;
    ControlRemainder.clear();
    HandlingReply = false;
    // The login is the first operation; the greeting answers the connection itself. It holds
    // Busy like a gated operation: its completion is the one pending, so a gated call made
    // meanwhile (from fiConnected on) is refused with fiBusy until OnLoggedIn.
    FOperation = Operation::Login;
    BusyValue = true;
    FAwaiting = true;
    FAwaitedLetsNextFollow = false;
    FAwaitedWord.clear();
    FCommandReplyTimeoutMs = 0;
    RestartReplyTimer();
    const quint32 session = SessionId;
    Info(fiConnected, AddressText);
    // Implicit TLS: the handshake comes before the greeting (unless the owner ended the session
    // on fiConnected).
    if (FTlsMode == tmImplicit && session == SessionId && !Stopped && IsOpen())
        BeginControlTls();
}

void TFtp::ControlRead(QObject*) {
    if (HandlingReply || Stopped || TlsHandshaking())
        return;
    char buffer[2048];
    // A server that keeps the socket full would keep this loop going for ever and freeze the
    // window; after a bounded number of reads the loop yields, and the next read notification
    // carries on where it stopped.
    for (int reads = 0; !Stopped && reads < MaxReadsPerNotification; ++reads) {
        const int count = ReceiveBuffer(buffer, int(sizeof buffer));
        if (CheckSocketError())
            return;
        const QByteArray chunk(buffer, count);
        Info(fiReceived, DisplayServerText(FCodec.Decode(chunk)));
        if (chunk.isEmpty())
            return;
        RestartReplyTimer();
        ControlRemainder += chunk;
        QByteArray line;
        while (TakeCrLfLine(ControlRemainder, line)) {
            if (line.size() > MaxReplyLineLength) {
                FailConnection(feProtocol);
                return;
            }
            HandlingReply = true;
            HandleReplyLine(FCodec.Decode(line));
            HandlingReply = false;
            // A handler that closed the connection ends the loop: nothing is left to read. After
            // "AUTH TLS" nothing more is read in the clear.
            if (Stopped || !IsOpen() || TlsHandshaking())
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
    else if (FAwaiting && (ReplyState == rsFeat || ReplyState == rsLoginFeat))
        TakeFeatureLine(line);
}

void TFtp::HandleFinalLine(const QString& r) {
    if (!FAwaiting) {
        Note(QStringLiteral("Reply to no command ignored: ") + DisplayServerText(r.left(80)));
        return;
    }
    if (ReplyClass(r) == QLatin1Char('1')) {
        // Preliminary: the command keeps waiting for its final reply.
        if (ReplyState == rsRaw)
            Info(fiQuoteReply, QString());
        else if (ReplyState == rsTransfer && OnTransferStarted)
            OnTransferStarted(this);
        else if (ReplyState == rsList)
            NoteListingStarted(r);
        return;
    }
    const ReplyStateCode state = ReplyState;
    FAwaiting = false;
    SetReplyState(rsIdle);
    FLastReply = r;
    DispatchReply(state, r);
    RestartReplyTimer();
    PumpQueue();
}

void TFtp::DispatchReply(ReplyStateCode state, const QString& r) {
    switch (state) {
    case rsGreeting:
        return ReplyGreeting(r);
    case rsUser:
        return ReplyUser(r);
    case rsPass:
        return ReplyPass(r);
    case rsAcct:
        return ReplyAcct(r);
    case rsSyst:
        return ReplySyst(r);
    case rsRestProbe:
        return ReplyRestProbe(r);
    case rsRestReset:
        return SendLoginCwd();
    case rsLoginCwd:
        return ReplyLoginCwd(r);
    case rsAuth:
        return ReplyAuth(r);
    case rsPbsz:
        return ReplyPbsz(r);
    case rsProt:
        return ReplyProt(r);
    case rsSscnOn:
    case rsSscnOff:
        return ReplySscn(state == rsSscnOn, r);
    case rsProtP:
    case rsProtC:
        return ReplySiteProt(state == rsProtP, r);
    case rsPwd:
        return ReplyPwd(r);
    case rsTypeA:
        return ReplyTypeA(r);
    case rsPort:
        return ReplyPort(r);
    case rsList:
        return ReplyList(r);
    case rsPret:
        return ReplyPret(r);
    case rsEpsv:
        return ReplyEpsv(r);
    case rsListPasv:
        return ReplyListPasv(r);
    case rsCopyPret:
        if (ReplyClass(r) != QLatin1Char('2'))
            Note(QStringLiteral("PRET refused: ") + DisplayServerText(r.left(120)));
        return;
    case rsLoginFeat:
        return ReplyLoginFeat(r);
    case rsOptsUtf8:
        if (ReplyClass(r) != QLatin1Char('2'))
            Note(QStringLiteral("OPTS UTF8 ON refused: ") + DisplayServerText(r.left(120)));
        return FinishLogin();
    case rsRnfr:
        return ReplyRnfr(r);
    case rsRnto:
        return ReplyRnto(r);
    case rsSimple:
        return ReplySimple(r);
    case rsQuit:
        return ReplyQuit(r);
    case rsPasv:
        return ReplyPasv(r);
    case rsType:
        TakeTypeReply(r);
        if (OnTransType)
            OnTransType(this);
        return;
    case rsSitePort:
        if (OnPasvPort)
            OnPasvPort(this);
        return;
    case rsTransfer:
        return ReplyTransfer(r);
    case rsRaw:
        return ReplyRaw(r);
    case rsAbort:
        return ReplyAbort(r);
    case rsFeat:
        return ReplyFeat(r);
    case rsSize:
        return ReplySize(r);
    case rsMdtm:
        return ReplyMdtm(r);
    case rsRest:
        if (OnRestart)
            OnRestart(this);
        return;
    case rsHash:
        if (OnHashDone)
            OnHashDone(this);
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- the reply time-out

void TFtp::SetReplyTimeoutMs(int ms) {
    FReplyTimeoutMs = ms;
    RestartReplyTimer();
}

void TFtp::SetTransferReplyExempt(bool exempt) {
    FTransferReplyExempt = exempt;
    RestartReplyTimer();
}

// Runs while a reply is awaited; every byte that comes starts it afresh.
void TFtp::RestartReplyTimer() {
    if (FReplyTimer != 0)
        killTimer(FReplyTimer);
    FReplyTimer = 0;
    const bool exempt = FTransferReplyExempt && ReplyState == rsTransfer;
    if (FAwaiting && !exempt && !Stopped && ReplyTimeoutInForce() > 0)
        FReplyTimer = startTimer(ReplyTimeoutInForce());
}

int TFtp::ReplyTimeoutInForce() const {
    return FCommandReplyTimeoutMs > 0 ? FCommandReplyTimeoutMs : FReplyTimeoutMs;
}

void TFtp::ReplyTimedOut() {
    const QString seconds = QString::number(ReplyTimeoutInForce() / 1000.0, 'g', 4);
    if (ReplyState == rsTlsHandshake)
        Note(QStringLiteral("TLS handshake not finished in %1 s").arg(seconds));
    else
        Note(FAwaitedWord.isEmpty() ? QStringLiteral("No greeting in %1 s").arg(seconds)
                                    : QStringLiteral("No reply to %1 in %2 s")
                                          .arg(DisplayServerText(FAwaitedWord), seconds));
    FailConnection(feTimeout);
}

void TFtp::timerEvent(QTimerEvent* e) {
    const int id = e->timerId();
    if (id == FReplyTimer && id != 0) {
        ReplyTimedOut();
    } else if (id == FAbortSettleTimer && id != 0) {
        FinishAbort();
        PumpQueue();
    } else if (id == FListingLimitTimer && id != 0) {
        FailListing(QStringLiteral("Listing stopped: not complete within %1 s")
                        .arg(QString::number(FListingMaxMs / 1000.0, 'g', 4)));
    } else if (id == ListingWatchTimer && id != 0) {
        ListingStalled();
    } else {
        TStarSocket::timerEvent(e);
    }
}

// ---------------------------------------------------------------- notifications

void TFtp::HandleMessage(int number, quintptr wParam, quintptr) {
    if (number == FtpErrorMessage) {
        if (OnFtpError)
            OnFtpError(this, FtpError(wParam), QStringLiteral("Error"));
        return;
    }
    if (quint32(wParam) != SessionId)
        return; // posted by a session that has ended since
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

void TFtp::Note(const QString& text) {
    Info(fiLogNote, text + QLatin1String("\r\n"));
}

// ---------------------------------------------------------------- failures and the end

void TFtp::ReportError(FtpError code) {
    SuccessValue = false;
    if (OnFtpError)
        OnFtpError(this, code, QStringLiteral("Error"));
}

// The one teardown: whatever way the session ends, nothing of it is left to complete, send
// or time out, and notifications it posted before are dropped. Tells what it cut short.
TFtp::CutShort TFtp::EndSession() {
    CutShort cut;
    cut.operation = FOperation;
    cut.pendingEvent = PendingEvent;
    cut.transfer = FAwaiting && (ReplyState == rsTransfer || ReplyState == rsAbort);
    if (FSessionLive)
        ++SessionId;
    FSessionLive = false;
    for (int* timer : {&FReplyTimer, &FAbortSettleTimer}) {
        if (*timer != 0)
            killTimer(*timer);
        *timer = 0;
    }
    StopListingWatch();
    CloseListingSockets();
    ResetListingState();
    FQueue.clear();
    FSentAhead.clear();
    FWriteBuffer.clear();
    FAwaiting = false;
    FAwaitedLetsNextFollow = false;
    FAwaitedWord.clear();
    FOperation = Operation::None;
    FAbortFirstReplySeen = false;
    PendingEvent = peNone;
    SetReplyState(rsIdle);
    ReplyLines = MultiLineState();
    ControlRemainder.clear();
    HandlingReply = false;
    LoginPhase = false;
    BusyValue = false;
    FSecured = false;
    FDataProtected = false;
    FSscnOn = false;
    ForgetSessionExtras();
    return cut;
}

// A STOR or RETR cut short by the session's end has failed: the relay hears it once.
void TFtp::RaiseCutTransfer(const CutShort& cut) {
    if (cut.transfer && OnPasvError)
        OnPasvError(this);
}

void TFtp::FailConnection(FtpError code) {
    if (Stopped)
        return;
    const CutShort cut = EndSession();
    TStarSocket::Disconnect();
    ConnectedValue = false;
    SuccessValue = false;
    RaiseCutTransfer(cut);
    if (OnFtpError)
        OnFtpError(this, code, QStringLiteral("Error"));
    PostQuit();
}

bool TFtp::CheckSocketError() {
    if (Stopped || LastError == SocketError::None)
        return false;
    const FtpError code = FtpErrorFromSocketError(LastError);
    if (code == feConnectionRefused)
        Note(QStringLiteral("Connection refused by %1:%2").arg(FtpServerText).arg(FtpPortValue));
    FailConnection(code);
    ShutDownConnection();
    return true;
}

void TFtp::ShutDownConnection() {
    if (Stopped)
        return;
    Stopped = true;
    EndSession();
    TStarSocket::Disconnect();
    PostQuit();
}

// The server closed the control connection. What waited for it has failed: a listing with
// feDataConnection and no completion, another operation with fiCommandFailed before its
// completion, a transfer with OnPasvError; a login in progress has no completion.
void TFtp::ControlClosed(QObject*) {
    if (TlsHandshaking())
        Note(QStringLiteral("The server closed the connection during the TLS handshake"));
    const CutShort cut = EndSession();
    // Without anything cut short nothing else would tell the user why the session is gone
    // (vsftpd: "421 Timeout." after its idle time).
    if (cut.operation == Operation::None && cut.pendingEvent == peNone && !cut.transfer)
        Note(QStringLiteral("The server %1:%2 closed the session")
                 .arg(FtpServerText)
                 .arg(FtpPortValue));
    RaiseCutTransfer(cut);
    if (cut.operation != Operation::Login && cut.pendingEvent != peNone) {
        if (cut.pendingEvent == peListingDone) {
            ReportError(feDataConnection);
        } else {
            Info(fiCommandFailed, QString());
            SuccessValue = false;
            PendingEvent = cut.pendingEvent;
        }
    }
    Info(fiDisconnected, QStringLiteral("Disconnected"));
    PostReady();
    PostQuit();
    ConnectedValue = false;
}

int TFtp::Disconnect() {
    // The owner takes a Disconnect as the end of the session and may connect again at once:
    // nothing of this session may linger, nor complete into the next one.
    EndSession();
    ++SessionId;
    ConnectedValue = false;
    return TStarSocket::Disconnect();
}
