// The listing's data connection: passive (EPSV, then PASV; we connect to the server) or
// active (PORT; the server connects to us).

#include "engine/ftp.h"

void TFtp::ReplyPwd(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        FailConnection(feProtocol);
        return;
    }
    InitialDirectoryValue = QuotedPath(r);
    SendCommand(QStringLiteral("TYPE A"), rsTypeA);
}

void TFtp::ReplyTypeA(const QString& r) {
    ResetListingState();
    if (ReplyClass(r) != QLatin1Char('2')) {
        FailConnection(feProtocol);
        return;
    }
    FCurrentType = 0;
    PrepareListingData();
    if (FActiveListings)
        SendCommand(BuildPortCommand(), rsPort);
    else
        SendPassiveRequest();
}

void TFtp::ReplyPort(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2')) {
        NoteActiveRefused(r);
        FailConnection(feProtocol);
        return;
    }
    FConnectsOnPort = ListenSocket->ConnectionWaiting() || DataSocket->IsOpen();
    ArmListingSockets();
    ListingLinesValue.clear();
    SendCommand(ListingCommand(), rsList);
}

// "125 Data connection already open" to a passive listing: the server took the data connection
// before the command came, as it connects at once on PORT. It takes a relayed file's bytes
// before its STOR the same way, and drops them.
void TFtp::NoteListingStarted(const QString& r) {
    if (!FActiveListings && r.startsWith(QLatin1String("125")))
        FConnectsOnPort = true;
}

// The listing command of this listing: MLSD where a passive listing may use it, else LIST.
QString TFtp::ListingCommand() {
    // FEAT lists "MLST type*;size*;modify*;": MLST offered means MLSD offered too.
    FListingMlsd = !FActiveListings &&
                   (HasFeature(QStringLiteral("MLST")) || HasFeature(QStringLiteral("MLSD")));
    if (FListingMlsd)
        return QStringLiteral("MLSD");
    return ListFull ? QStringLiteral("LIST -al") : QStringLiteral("LIST");
}

void TFtp::SendPassiveRequest() {
    if (HasFeature(QStringLiteral("PRET"))) {
        SendCommand(QStringLiteral("PRET ") + ListingCommand(), rsPret);
        return;
    }
    if (FEpsvRefused)
        SendCommand(QStringLiteral("PASV"), rsListPasv);
    else
        SendCommand(QStringLiteral("EPSV"), rsEpsv);
}

// A refused PRET is not the end: the passive command's own reply tells.
void TFtp::ReplyPret(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2'))
        Note(QStringLiteral("PRET refused: ") + DisplayServerText(r.left(120)));
    if (FEpsvRefused)
        SendCommand(QStringLiteral("PASV"), rsListPasv);
    else
        SendCommand(QStringLiteral("EPSV"), rsEpsv);
}

void TFtp::ReplyEpsv(const QString& r) {
    if (const quint16 port = PassiveReplyPort(r); port != 0) {
        ConnectListingData(port);
        return;
    }
    FEpsvRefused = true;
    SendCommand(QStringLiteral("PASV"), rsListPasv);
}

// The data connection goes to the control connection's peer, whatever address the reply
// names: a server behind NAT names its private address ("227 Entering Passive Mode
// (10,0,0,5,195,80)"), and a reply must not send us to a third host.
quint16 TFtp::PassiveReplyPort(const QString& r) {
    quint16 port = 0;
    if (r.startsWith(QLatin1String("229")))
        return ParseEpsvPort(r, port) ? port : 0;
    QString address;
    if (!r.startsWith(QLatin1String("227")) || !ParsePasvAddress(PasvData(r), address, port))
        return 0;
    if (port != 0 && address != AddressText)
        Note(QStringLiteral("Passive address %1 replaced by the server's own address %2")
                 .arg(address, AddressText));
    return port;
}

void TFtp::ReplyListPasv(const QString& r) {
    const quint16 port = r.startsWith(QLatin1String("227")) ? PassiveReplyPort(r) : 0;
    if (port == 0) {
        FailListing(QStringLiteral("The server opened no passive data connection (EPSV and PASV "
                                   "refused: %1); the site's \"Active listings (PORT)\" choice "
                                   "may work")
                        .arg(DisplayServerText(r.left(120))));
        return;
    }
    ConnectListingData(port);
}

void TFtp::ConnectListingData(quint16 port) {
    DataSocket->OnRead = [this](QObject*) { ListingRead(DataSocket); };
    DataSocket->OnClose = [this](QObject*) { ListingClosed(DataSocket); };
    DataSocket->OnWrite = nullptr;
    DataSocket->OnConnect = [this](QObject*) { ListingConnected(); };
    DataSocket->SetAddress(AddressText);
    FPassivePort = port;
    DataSocket->SetPort(port);
    DataSocket->CreateSocket();
    if (DataSocket->LastError == SocketError::None)
        DataSocket->StartConnect();
    if (DataSocket->LastError != SocketError::None) {
        FailListing(QStringLiteral("Passive data connection to %1:%2 failed")
                        .arg(AddressText, QString::number(port)));
        return;
    }
    RestartListingWatch();
    if (FListingLimitTimer != 0)
        killTimer(FListingLimitTimer);
    FListingLimitTimer = FListingMaxMs > 0 ? startTimer(FListingMaxMs) : 0;
    ListingLinesValue.clear();
    SendCommand(ListingCommand(), rsList);
}

void TFtp::ListingConnected() {
    DataSocket->OnConnect = nullptr;
    if (DataSocket->LastError != SocketError::None) {
        FailListing(QStringLiteral("Passive data connection to %1:%2 failed")
                        .arg(AddressText, QString::number(FPassivePort)));
        return;
    }
    SuccessValue = true;
    RestartListingWatch();
    if (FDataProtected)
        StartListingTls();
}

void TFtp::ReplyList(const QString& r) {
    const QChar c = ReplyClass(r);
    if (c == QLatin1Char('1'))
        return;
    if (c == QLatin1Char('2')) {
        ControlDone = true;
        if (DataDone)
            EndOperation();
        return;
    }
    if (FActiveListings && r.startsWith(QLatin1String("425")))
        NoteActiveRefused(r);
    CloseListingSockets();
    FailConnection(feProtocol);
    SuccessValue = false;
}

// "425 Can't open data connection": behind NAT or a firewall nothing reaches our port.
void TFtp::NoteActiveRefused(const QString& r) {
    Note(QStringLiteral("The server could not connect to this client for the listing (%1): a "
                        "NAT or firewall in between refuses connections towards it; passive "
                        "listings (the site's \"Active listings (PORT)\" choice off) avoid that")
             .arg(DisplayServerText(r.left(120))));
}

void TFtp::ResetListingState() {
    ControlDone = false;
    DataDone = false;
}

void TFtp::PrepareListingData() {
    // A listing cut short by a lost session may have left its sockets behind.
    CloseListingSockets();
    ListingRemainder.clear();
    DroppingLongLine = false;
    FListingBytes = 0;
}

// Listens on the interface that carries the control connection, on a port the system picks.
// PORT carries only an IPv4 address: over IPv6 the listing's address goes out as EPRT.
QString TFtp::BuildPortCommand() {
    const QString local = LocalAddress();
    ListenSocket->SetAddress(local);
    ListenSocket->SetPort(0);
    ListenSocket->CreateSocket();
    ListenSocket->Listen();
    const QString address = ListenSocket->LocalAddress();
    const quint16 port = ListenSocket->LocalPort();
    if (ListenSocket->AddressIsIPv6())
        return QStringLiteral("EPRT ") + EprtArgument(address, port);
    return QStringLiteral("PORT ") + PortArgument(address, port);
}

void TFtp::CloseListingSockets() {
    DataSocket->Disconnect();
    ListenSocket->Disconnect();
}

void TFtp::ArmListingSockets() {
    DataSocket->OnRead = [this](QObject*) { ListingRead(DataSocket); };
    DataSocket->OnClose = [this](QObject*) { ListingClosed(DataSocket); };
    DataSocket->OnWrite = nullptr;
    ListenSocket->OnAccept = [this](QObject*) { ListingAccept(ListenSocket); };
    // A server may connect as soon as it has the PORT, before we armed the acceptor.
    ListenSocket->ResumeNotifications();
    RestartListingWatch();
    if (FListingLimitTimer != 0)
        killTimer(FListingLimitTimer);
    FListingLimitTimer = FListingMaxMs > 0 ? startTimer(FListingMaxMs) : 0;
}

void TFtp::ListingAccept(QObject*) {
    if (DataSocket->IsOpen()) {
        // The listing has its data connection; anything further is not the server's listing.
        TStarSocket extra;
        extra.AcceptFrom(*ListenSocket);
        Note(QStringLiteral("Second data connection from %1 refused").arg(extra.PeerAddressText()));
        extra.Disconnect();
        return;
    }
    DataSocket->AcceptFrom(*ListenSocket);
    if (DataSocket->LastError != SocketError::None) {
        FailConnection(feDataConnection);
        return;
    }
    // Only the server we talk to may deliver the listing; anyone else who found the port
    // is turned away and the listing keeps waiting.
    if (QHostAddress(DataSocket->PeerAddressText()) != QHostAddress(AddressText)) {
        Note(QStringLiteral("Data connection from %1 refused: the server is %2")
                 .arg(DataSocket->PeerAddressText(), AddressText));
        DataSocket->Disconnect();
        return;
    }
    SuccessValue = true;
    ListingRemainder.clear();
    RestartListingWatch();
    if (FDataProtected)
        StartListingTls();
}

void TFtp::ListingRead(QObject*) {
    // A long listing comes in large reads: each read is one notification through the queue.
    constexpr int kReadBytes = 64 * 1024;
    QByteArray chunk(kReadBytes, Qt::Uninitialized);
    const int count = DataSocket->ReceiveBuffer(chunk.data(), kReadBytes);
    if (DataSocket->LastError != SocketError::None) {
        if (DataSocket->LastError == SocketError::TlsFailed)
            Note(DataSocket->TlsErrorText());
        FailConnection(feDataConnection);
        return;
    }
    if (count <= 0)
        return;
    RestartListingWatch();
    FListingBytes += count;
    if (FListingMaxBytes > 0 && FListingBytes > FListingMaxBytes) {
        FailListing(QStringLiteral("Listing stopped: more than %1 bytes").arg(FListingMaxBytes));
        return;
    }
    chunk.truncate(count);
    StoreListingText(chunk);
}

void TFtp::StoreListingText(const QByteArray& bytes) {
    ListingRemainder += bytes;
    QByteArray line;
    while (TakeCrLfLine(ListingRemainder, line)) {
        if (DroppingLongLine) {
            DroppingLongLine = false; // the end of an overlong line
            continue;
        }
        if (line.size() > MaxListingLineLength)
            continue;
        StoreListingLine(line);
        if (Stopped || !DataSocket->IsOpen())
            return; // the line went past the listing's bound
    }
    if (ListingRemainder.size() > MaxListingLineLength) {
        ListingRemainder.clear();
        DroppingLongLine = true;
    }
}

// No name holds a NUL, so a line that does is no entry: dropped whole, never cut into one.
void TFtp::StoreListingLine(const QByteArray& line) {
    if (line.contains('\0')) {
        Note(QStringLiteral("Listing line with a NUL byte dropped"));
        return;
    }
    if (FListingMaxLines > 0 && ListingLinesValue.size() >= FListingMaxLines) {
        FailListing(QStringLiteral("Listing stopped: more than %1 lines").arg(FListingMaxLines));
        return;
    }
    const QString entry = FCodec.Decode(line);
    Info(fiProgress, entry);
    ListingLinesValue.append(entry);
    Info(fiListingLine, entry);
}

void TFtp::ListingClosed(QObject*) {
    // A reset, unlike a close, means the listing is not all there.
    if (DataSocket->LastError != SocketError::None) {
        FailListing(QStringLiteral("Data connection failed before the listing ended"));
        return;
    }
    // Over a protected data connection only what came through TLS counts.
    if (FDataProtected && !DataSocket->TlsEstablished()) {
        FailListing(QStringLiteral("Data connection closed before its TLS handshake ended"));
        return;
    }
    if (DataSocket->OnRead)
        ListingRead(DataSocket);
    if (Stopped || !IsOpen())
        return; // the drain failed the connection
    CloseListingSockets();
    StopListingWatch();
    Info(fiListingReady, QStringLiteral("Listing ready"));
    Info(fiTransferDone, QStringLiteral("Transfer done"));
    DataDone = true;
    if (ControlDone)
        EndOperation();
}

void TFtp::RestartListingWatch() {
    if (ListingWatchTimer != 0)
        killTimer(ListingWatchTimer);
    ListingWatchTimer = startTimer(ListingStallMs);
}

void TFtp::StopListingWatch() {
    if (ListingWatchTimer != 0)
        killTimer(ListingWatchTimer);
    ListingWatchTimer = 0;
    if (FListingLimitTimer != 0)
        killTimer(FListingLimitTimer);
    FListingLimitTimer = 0;
}

void TFtp::ListingStalled() {
    FailListing(QStringLiteral("Listing stopped: no data for %1 s")
                    .arg(QString::number(ListingStallMs / 1000.0, 'g', 4)));
}

void TFtp::FailListing(const QString& why) {
    Note(why);
    FailConnection(feDataConnection);
}
