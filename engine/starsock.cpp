/*
 * Runs a non-blocking TCP socket, optionally under TLS, on the Qt event loop and reports to its
 * owner through callbacks. Notifiers, lookups, TLS steps and an attached memory link post a
 * StarMessage, which event() gives to Dispatch and, for socket events, Dispatch gives to
 * HandleSocketEvent. Socket messages carry the Generation they were posted under, so one left from
 * a closed socket is dropped. Read watching pauses while a read notification is queued and resumes
 * after its handler has run. LastError holds the outcome of the calls.
 */
#include "engine/starsock.h"

#include "engine/memorylink.h"
#include "engine/tlssession.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One queued notification: the number and its two parameters, as the dispatcher sees them.
class StarMessage : public QEvent {
public:
    // The type is registered on the first call and shared from then on, which lets event()
    // recognise these messages before it casts.
    static QEvent::Type Kind() {
        static const int kind = QEvent::registerEventType();
        return static_cast<QEvent::Type>(kind);
    }
    StarMessage(int number, quintptr w, quintptr l) : QEvent(Kind()), number(number), w(w), l(l) {}
    int number;
    quintptr w;
    quintptr l;
};

// The code takes the low 16 bits and the error the bits above, as Dispatch unpacks them: code 2
// with error 5 gives 5 * 65536 + 2 = 327682.
quintptr PackEvent(quint16 code, quint16 error) {
    return (quintptr(error) << 16) | code;
}

int SystemFamily(int family) {
    return family == kFamilyIPv6 ? AF_INET6 : AF_INET;
}

// Fills the form that bind and connect expect and returns the length of the variant used. The
// address bytes are already in network order, so only the port is converted.
socklen_t MakeAddress(const TSocketAddress& address, quint16 port, sockaddr_storage& out) {
    out = {};
    if (address.Family == kFamilyIPv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        std::memcpy(&a->sin6_addr, address.Bytes.data(), 16);
        a->sin6_scope_id = address.Scope;
        return sizeof(sockaddr_in6);
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    std::memcpy(&a->sin_addr, address.Bytes.data(), 4);
    return sizeof(sockaddr_in);
}

// The address and port of a system address; false for another family than IPv4 and IPv6.
bool TakeAddress(const sockaddr_storage& in, TSocketAddress& address, quint16& port) {
    address = {};
    if (in.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&in);
        address.Family = kFamilyIPv6;
        std::memcpy(address.Bytes.data(), &a->sin6_addr, 16);
        address.Scope = a->sin6_scope_id;
        port = ntohs(a->sin6_port);
        return true;
    }
    // This branch sets no Family: it relies on the freshly reset address standing for IPv4, as
    // ParseAddress does too.
    if (in.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&in);
        std::memcpy(address.Bytes.data(), &a->sin_addr, 4);
        port = ntohs(a->sin_port);
        return true;
    }
    return false;
}

QString TextOf(const TSocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(SystemFamily(address.Family), address.Bytes.data(), text, sizeof text);
    QString result = QString::fromLatin1(text);
    // An IPv6 scope is written as the interface's name, or as its number when the system has no
    // name for it, such as "fe80::1%3". ParseAddress reads both forms back.
    if (address.Scope != 0) {
        char name[IF_NAMESIZE] = {};
        result += QLatin1Char('%') + (if_indextoname(address.Scope, name) != nullptr
                                          ? QString::fromLatin1(name)
                                          : QString::number(address.Scope));
    }
    return result;
}

// A dotted IPv4 text, or an IPv6 text with an optional "%zone" (a name or an index).
bool ParseAddress(const QString& text, TSocketAddress& address) {
    address = {};
    const QByteArray bytes = text.toLatin1();
    if (inet_pton(AF_INET, bytes.constData(), address.Bytes.data()) == 1)
        return true;
    const int percent = bytes.indexOf('%');
    const QByteArray plain = percent < 0 ? bytes : bytes.left(percent);
    if (inet_pton(AF_INET6, plain.constData(), address.Bytes.data()) != 1)
        return false;
    address.Family = kFamilyIPv6;
    if (percent < 0)
        return true;
    // A numeric zone is the interface index itself; other text is looked up as a name.
    // if_nametoindex gives 0 for an unknown interface, so an address with a zone that names
    // nothing is refused, as is "%0".
    const QByteArray zone = bytes.mid(percent + 1);
    bool numeric = false;
    const uint index = zone.toUInt(&numeric);
    address.Scope = numeric ? index : if_nametoindex(zone.constData());
    return address.Scope != 0;
}

TSocketAddress NoAddress() {
    TSocketAddress none;
    none.Bytes.fill(0xFF); // 255.255.255.255: every connect to it fails
    return none;
}

// The result code goes out through rc, and callers read errno right after a failure, before
// another system call can change it.
sockaddr_storage LocalName(int handle, int& rc) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    rc = ::getsockname(handle, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

} // namespace

// Several system errors share one code, so callers test a single value: ECONNRESET and EPIPE both
// become ConnReset. EINPROGRESS counts as WouldBlock, which is how StartConnect recognises a
// connect that is still under way.
quint16 SocketErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return SocketError::None;
    case EAGAIN:
    case EINPROGRESS:
        return SocketError::WouldBlock;
    case EINTR:
        return SocketError::Intr;
    case EACCES:
    case EPERM:
        return SocketError::Access;
    case EFAULT:
        return SocketError::Fault;
    case EINVAL:
        return SocketError::Inval;
    case EMFILE:
    case ENFILE:
        return SocketError::MFile;
    case EALREADY:
        return SocketError::Already;
    case EBADF:
    case ENOTSOCK:
        return SocketError::NotSock;
    case EMSGSIZE:
        return SocketError::MsgSize;
    case EOPNOTSUPP:
        return SocketError::OpNotSupp;
    case EAFNOSUPPORT:
        return SocketError::AfNoSupport;
    case EADDRINUSE:
        return SocketError::AddrInUse;
    case EADDRNOTAVAIL:
        return SocketError::AddrNotAvail;
    case ENETDOWN:
        return SocketError::NetDown;
    case ENETUNREACH:
        return SocketError::NetUnreach;
    case ENETRESET:
        return SocketError::NetReset;
    case ECONNABORTED:
        return SocketError::ConnAborted;
    case ECONNRESET:
    case EPIPE:
        return SocketError::ConnReset;
    case ENOBUFS:
    case ENOMEM:
        return SocketError::NoBufs;
    case EISCONN:
        return SocketError::IsConn;
    case ENOTCONN:
        return SocketError::NotConn;
    case ESHUTDOWN:
        return SocketError::Shutdown;
    case ETIMEDOUT:
        return SocketError::TimedOut;
    case ECONNREFUSED:
        return SocketError::ConnRefused;
    case ENAMETOOLONG:
        return SocketError::NameTooLong;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return SocketError::HostUnreach;
    default:
        return SocketError::Unknown;
    }
}

// A colon occurs in neither a host name nor a dotted IPv4 text, so finding one is enough.
bool IsIPv6Literal(const QString& text) {
    return text.contains(QLatin1Char(':'));
}

TStarSocket::TStarSocket(QObject* owner) : QObject(owner) {}

TStarSocket::~TStarSocket() {
    if (LookupRequest != 0)
        QHostInfo::abortHostLookup(LookupRequest);
    CloseHandle();
    // Clears the link's pointer back to this socket, so a link that lives longer does not call
    // into a destroyed object.
    UseMemoryLink(nullptr);
    UnloadWinsock();
}

void TStarSocket::UseMemoryLink(TMemoryLink* link) {
    if (link == FMemory)
        return;
    // Closed while FMemory still names the old link, because CloseHandle marks that link's client
    // side as closed. A system socket is closed here as well, so changing the link ends the
    // current connection.
    CloseHandle();
    if (FMemory != nullptr)
        FMemory->FSocket = nullptr;
    FMemory = link;
    if (FMemory != nullptr)
        FMemory->FSocket = this;
}

bool TStarSocket::StartMemoryConnect() {
    // CreateSocket must have opened the memory side first. The return value only says that the
    // connect was dealt with here; whether it worked is in LastError.
    if (!FMemoryOpen) {
        LastError = SocketError::NotSock;
        return true;
    }
    FMemory->Open();
    LastError = SocketError::None;
    PostMessage(SocketEventMessage, Generation, PackEvent(SocketConnectDone, 0));
    return true;
}

// As ReadReady does for a socket: one notification, then quiet until the handler has run.
void TStarSocket::MemoryReadable() {
    if (!FMemoryOpen || !FMemoryWatch || !FMemory->Readable())
        return;
    FMemoryWatch = false;
    // Data goes before the close: if the peer sent 5 bytes and then closed, SocketRead is posted
    // first, and SocketClose follows only when those bytes have been read and the watch is on
    // again.
    const quint16 code = FMemory->FIncoming.isEmpty() ? SocketClose : SocketRead;
    PostMessage(SocketEventMessage, Generation, PackEvent(code, 0));
}

// Nothing is loaded and the name is ignored. Only the flag changes, so that the start, stop and
// unload calls keep a consistent state.
bool TStarSocket::LoadWinsock(const QString&) {
    LibraryLoaded = true;
    return LibraryLoaded;
}

bool TStarSocket::StartWinsock() {
    if (Started)
        return true;
    if (!LibraryLoaded)
        LoadWinsock();
    Started = LibraryLoaded;
    return Started;
}

void TStarSocket::StopWinsock() {
    Started = false;
}

void TStarSocket::UnloadWinsock() {
    if (Started)
        StopWinsock();
    LibraryLoaded = false;
}

void TStarSocket::StoreServer(const QString& server) {
    FtpServerText = server;
    // An empty server leaves the earlier address and host texts as they were.
    if (server.isEmpty())
        return;
    if ((server.at(0).isDigit() && server.at(0).unicode() < 128) || IsIPv6Literal(server)) {
        AddressText = server;
        HostNameText.clear();
    } else {
        HostNameText = server;
        AddressText.clear();
    }
}

void TStarSocket::CreateSocket() {
    if (FMemory != nullptr) {
        if (!FMemoryOpen) {
            FMemoryOpen = true;
            // A new number for the new connection: messages still queued for the previous one no
            // longer match it in Dispatch.
            ++Generation;
        }
        LastError = SocketError::None;
        return;
    }
    // A socket that is already open is kept, so repeated calls are harmless to a connection in
    // use.
    if (SocketHandle >= 0)
        return;
    FSocketFamily = FAddress.Family;
    // Non-blocking mode keeps connect and the transfers from stalling the event loop, and
    // close-on-exec keeps a started child program from holding the connection open.
    SocketHandle =
        ::socket(SystemFamily(FSocketFamily), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    LastError = SocketHandle < 0 ? SocketErrorFromErrno(errno) : SocketError::None;
    if (SocketHandle >= 0)
        ++Generation;
}

// The socket is created before the address is known (or found by a lookup): a fresh socket of
// the other family is replaced before it connects or binds.
void TStarSocket::MatchSocketFamily() {
    if (SocketHandle < 0 || FSocketFamily == FAddress.Family)
        return;
    // Must come first, since CreateSocket returns at once while a handle is open. The new socket
    // takes its family from FAddress.
    CloseHandle();
    CreateSocket();
}

void TStarSocket::SetAddress(const QString& text) {
    if (ParseAddress(text, FAddress))
        return;
    // Unreadable text replaces the former address instead of keeping it, so a later connect fails
    // rather than reaching the previous server. LastError is set only when the text is too long.
    FAddress = NoAddress();
    if (text.size() > MaxAddressTextLength)
        LastError = SocketError::NameTooLong;
}

void TStarSocket::SetPort(quint16 port) {
    AddressPort = port;
}

void TStarSocket::UseResolvedAddress(int index) {
    if (index < 0 || index >= FResolved.size()) {
        FAddress = NoAddress();
        return;
    }
    // Goes through the text form, which carries the scope of a link-local IPv6 address along.
    SetAddress(FResolved.at(index).toString());
}

QString TStarSocket::AddressToText() const {
    return TextOf(FAddress);
}

void TStarSocket::ResolveHost(const QString& hostName) {
    // One lookup at a time: a call made while another is pending is ignored and leaves LastError
    // alone.
    if (LookupRequest != 0)
        return;
    if (hostName.size() > MaxHostNameLength) {
        LastError = SocketError::NameTooLong;
        return;
    }
    LastError = SocketError::None;
    // The number identifies this lookup, so that LookupFinished and Dispatch can drop answers that
    // belong to another one.
    LookupRequest = StartHostLookup(hostName);
}

int TStarSocket::StartHostLookup(const QString& hostName) {
    return QHostInfo::lookupHost(hostName, this, SLOT(LookupFinished(QHostInfo)));
}

void TStarSocket::LookupFinished(const QHostInfo& info) {
    if (info.lookupId() != LookupRequest)
        return;
    quint16 error = SocketError::None;
    FPendingLookup.clear();
    switch (info.error()) {
    case QHostInfo::NoError:
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol ||
                a.protocol() == QAbstractSocket::IPv6Protocol)
                FPendingLookup.append(a);
        }
        // A name that resolves, but to neither an IPv4 nor an IPv6 address, is reported as NoData.
        error = FPendingLookup.isEmpty() ? SocketError::NoData : SocketError::None;
        break;
    case QHostInfo::HostNotFound:
        error = SocketError::HostNotFound;
        break;
    default:
        error = SocketError::NoRecovery;
        break;
    }
    // The addresses wait in FPendingLookup until Dispatch handles this message, so FResolved does
    // not change under an owner that is still using it.
    PostMessage(LookupDoneMessage, quintptr(LookupRequest), PackEvent(0, error));
}

void TStarSocket::ArmNotifiers(bool connecting) {
    ReadNotifier = std::make_unique<QSocketNotifier>(SocketHandle, QSocketNotifier::Read);
    connect(ReadNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadReady(); });
    // A connected socket is writable most of the time, so a standing write notifier would fire
    // over and over. One exists only for a connect or after WatchWritable.
    WriteNotifier.reset();
    if (connecting) {
        WriteNotifier = std::make_unique<QSocketNotifier>(SocketHandle, QSocketNotifier::Write);
        connect(WriteNotifier.get(), &QSocketNotifier::activated, this, [this] { WriteReady(); });
    }
}

void TStarSocket::WatchRead(bool enable) {
    if (FMemoryOpen) {
        // No system notifier reports bytes in a memory link, so switching the watch on has to
        // check at once for what is already waiting. Switching it off makes MemoryReadable return
        // without posting.
        FMemoryWatch = enable;
        MemoryReadable();
        return;
    }
    if (ReadNotifier && SocketHandle >= 0)
        ReadNotifier->setEnabled(enable);
}

// Read readiness becomes one queued notification; the notifier stays quiet until the
// handler has run, as a readiness notification that the next read re-arms.
void TStarSocket::ReadReady() {
    WatchRead(false);
    // On a listening socket readiness means a waiting connection, and there is no data to peek at.
    if (Listening) {
        PostMessage(SocketEventMessage, Generation, PackEvent(SocketAccept, 0));
        return;
    }
    char probe;
    // The peek leaves the byte in place for the handler and tells the cases apart: 1 is data, 0 is
    // the peer's close, and a negative result is an error. WouldBlock is a false alarm, so
    // watching goes on; other errors become a close that carries the error.
    const ssize_t n = ::recv(SocketHandle, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        PostMessage(SocketEventMessage, Generation, PackEvent(SocketRead, 0));
    } else if (n == 0) {
        PostMessage(SocketEventMessage, Generation, PackEvent(SocketClose, 0));
    } else {
        const quint16 error = SocketErrorFromErrno(errno);
        if (error == SocketError::WouldBlock)
            WatchRead(true);
        else
            PostMessage(SocketEventMessage, Generation, PackEvent(SocketClose, error));
    }
}

// Write readiness tells a connect's outcome, and afterwards, when asked for, that a socket
// whose send buffer was full takes data again.
void TStarSocket::WriteReady() {
    // One notification per request: WatchWritable has to ask again for the next.
    WriteNotifier.reset();
    if (!Connecting) {
        PostMessage(SocketEventMessage, Generation, PackEvent(SocketWrite, 0));
        return;
    }
    Connecting = false;
    // SO_ERROR holds the outcome of a connect that finished in the background; writability alone
    // does not tell success from failure.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(SocketHandle, SOL_SOCKET, SO_ERROR, &soError, &len);
    const quint16 error = SocketErrorFromErrno(soError);
    PostMessage(SocketEventMessage, Generation, PackEvent(SocketConnectDone, error));
    // Posted after SocketConnectDone, so the owner hears of the connection before it is told that
    // it can send.
    if (error == SocketError::None)
        PostMessage(SocketEventMessage, Generation, PackEvent(SocketWrite, 0));
    else
        WatchRead(false);
}

void TStarSocket::StartConnect() {
    if (FMemory != nullptr && StartMemoryConnect())
        return;
    if (SocketHandle < 0) {
        LastError = SocketError::NotSock;
        return;
    }
    MatchSocketFamily();
    if (SocketHandle < 0)
        return; // LastError tells why the new socket failed
    ArmNotifiers(true);
    // Reading stays off until HandleSocketEvent has seen a successful SocketConnectDone, so no
    // read notification comes ahead of the connect's outcome.
    WatchRead(false);
    Connecting = true;
    sockaddr_storage a{};
    const socklen_t len = MakeAddress(FAddress, AddressPort, a);
    const int rc = ::connect(SocketHandle, reinterpret_cast<const sockaddr*>(&a), len);
    quint16 error = rc == 0 ? SocketError::None : SocketErrorFromErrno(errno);
    // Here WouldBlock means that the connect is under way. LastError None therefore says only that
    // it has started; the outcome comes later through WriteReady.
    if (error == SocketError::WouldBlock)
        error = SocketError::None;
    LastError = error;
    // A connect that fails at once posts no message, so the caller learns of it from LastError
    // alone.
    if (error != SocketError::None) {
        Connecting = false;
        WriteNotifier.reset();
        return;
    }
    // The limit covers the wait for the outcome: Dispatch stops the timer at the next message of
    // this socket.
    if (TimeOutConnectValue != 0)
        SetTimeOut(TimeOutConnectValue);
}

void TStarSocket::Listen() {
    // The family has to fit before bind. With port 0 the system picks a free port, which LocalPort
    // then tells.
    MatchSocketFamily();
    sockaddr_storage a{};
    const socklen_t len = MakeAddress(FAddress, AddressPort, a);
    if (::bind(SocketHandle, reinterpret_cast<const sockaddr*>(&a), len) != 0) {
        LastError = SocketErrorFromErrno(errno);
        return;
    }
    // Set before the notifier exists, because ReadReady uses it to choose between accepting and
    // peeking.
    Listening = true;
    ArmNotifiers(false);
    if (::listen(SocketHandle, 2) != 0)
        LastError = SocketErrorFromErrno(errno);
}

void TStarSocket::AcceptFrom(TStarSocket& listener) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listener.SocketHandle, reinterpret_cast<sockaddr*>(&peer), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    // ReadReady switched the listener's watch off; it goes on again whether or not the accept
    // worked, so later connections are still noticed.
    listener.WatchRead(true);
    if (fd < 0) {
        LastError = SocketErrorFromErrno(errno);
        // The waiting connection has gone again. Elsewhere WouldBlock is turned into no error, but
        // here there is no connection to use, so it becomes NotConn.
        if (LastError == SocketError::WouldBlock)
            LastError = SocketError::NotConn;
        return;
    }
    // Only now is this socket's former connection given up; a failed accept has left it untouched.
    CloseHandle();
    SocketHandle = fd;
    ++Generation;
    FSocketFamily = peer.ss_family == AF_INET6 ? kFamilyIPv6 : kFamilyIPv4;
    TakeAddress(peer, FAddress, AddressPort);
    LastError = SocketError::None;
    // An accepted connection gets no SocketConnectDone, so what that event does for an outgoing
    // one, marking ownership and watching for reads, is done here.
    OwnsConnection = true;
    ArmNotifiers(false);
}

void TStarSocket::WatchWritable() {
    // While connecting, the write notifier belongs to the connect, and one that already exists
    // will bring the SocketWrite asked for.
    if (FMemoryOpen || SocketHandle < 0 || Connecting || WriteNotifier)
        return;
    WriteNotifier = std::make_unique<QSocketNotifier>(SocketHandle, QSocketNotifier::Write);
    connect(WriteNotifier.get(), &QSocketNotifier::activated, this, [this] { WriteReady(); });
}

int TStarSocket::SendBuffer(const char* data, int count) {
    if (FMemoryOpen) {
        FMemory->Write(data, count);
        LastError = SocketError::None;
        return count;
    }
    if (SocketHandle < 0) {
        LastError = SocketError::NotSock;
        return 0;
    }
    if (FTls) {
        LastError = SocketError::None;
        if (FTls->Handshaking())
            return 0; // taken once the handshake is done
        TlsStep step = TlsStep::Done;
        const int n = FTls->Write(data, count, step);
        if (step == TlsStep::Failed || step == TlsStep::Closed) {
            FTlsError = FTls->ErrorText();
            LastError = step == TlsStep::Closed ? SocketError::ConnReset : SocketError::TlsFailed;
        }
        return n;
    }
    // The count may be short: if 600 of 1000 bytes are taken, the caller keeps the other 400. A
    // result of 0 with LastError None means the buffer is full, and WatchWritable tells when to go
    // on. Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
    // which ends the process by default.
    const ssize_t n = ::send(SocketHandle, data, size_t(count), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
        LastError = SocketError::None;
        return int(n);
    }
    const quint16 error = n < 0 ? SocketErrorFromErrno(errno) : SocketError::None;
    LastError = error == SocketError::WouldBlock ? SocketError::None : error;
    return 0;
}

int TStarSocket::ReceiveBuffer(char* buffer, int capacity) {
    if (FMemoryOpen) {
        LastError = SocketError::None;
        return FMemory->Read(buffer, capacity);
    }
    if (SocketHandle < 0) {
        LastError = SocketError::NotSock;
        return 0;
    }
    if (FTls) {
        LastError = SocketError::None;
        // Bytes that arrive now belong to the handshake, so there is nothing for the owner yet.
        if (FTls->Handshaking())
            return 0;
        TlsStep step = TlsStep::Done;
        const int n = FTls->Read(buffer, capacity, step);
        if (step == TlsStep::Failed) {
            FTlsError = FTls->ErrorText();
            LastError = SocketError::TlsFailed;
        } else if (step == TlsStep::Closed && !FTlsClosePosted) {
            // The peer's close_notify: the connection's end, even if the socket stays open.
            FTlsClosePosted = true;
            // FTlsClosePosted stays set until DropTls, so further reads of the ended session post
            // no second close.
            PostMessage(SocketEventMessage, Generation, PackEvent(SocketClose, 0));
        }
        return n;
    }
    const ssize_t n = ::recv(SocketHandle, buffer, size_t(capacity), MSG_DONTWAIT);
    if (n > 0) {
        LastError = SocketError::None;
        return int(n);
    }
    // Both an empty socket and the peer's close give 0 with LastError None. The close is told
    // separately, by the peek in ReadReady.
    const quint16 error = n < 0 ? SocketErrorFromErrno(errno) : SocketError::None;
    LastError = error == SocketError::WouldBlock ? SocketError::None : error;
    return 0;
}

QString TStarSocket::LocalAddress() {
    if (FMemoryOpen)
        return QStringLiteral("127.0.0.1");
    if (SocketHandle < 0)
        return {};
    int rc = 0;
    const sockaddr_storage a = LocalName(SocketHandle, rc);
    LastError = rc == 0 ? SocketError::None : SocketErrorFromErrno(errno);
    TSocketAddress local;
    quint16 port = 0;
    return rc == 0 && TakeAddress(a, local, port) ? TextOf(local) : QString();
}

quint16 TStarSocket::LocalPort() {
    if (SocketHandle < 0)
        return 0;
    int rc = 0;
    const sockaddr_storage a = LocalName(SocketHandle, rc);
    LastError = rc == 0 ? SocketError::None : SocketErrorFromErrno(errno);
    TSocketAddress local;
    quint16 port = 0;
    return rc == 0 && TakeAddress(a, local, port) ? port : 0;
}

void TStarSocket::CloseHandle() {
    if (FMemoryOpen) {
        FMemoryOpen = false;
        FMemoryWatch = false;
        FMemory->FClientOpen = false;
        ++Generation;
    }
    // The TLS session works on this handle, so it is shut down before the handle is closed. The
    // notifiers go before it too, since the system may give the same number to the next socket
    // opened.
    DropTls();
    ReadNotifier.reset();
    WriteNotifier.reset();
    Listening = false;
    Connecting = false;
    if (SocketHandle < 0)
        return;
    ::close(SocketHandle);
    SocketHandle = -1;
    ++Generation;
}

void TStarSocket::ShutdownWrite() {
    if (SocketHandle < 0)
        return;
    // TLS is ended while the socket can still send. The half close after it stops only this side's
    // sending; the peer's remaining data can still be read.
    if (FTls)
        FTls->Shutdown();
    ::shutdown(SocketHandle, SHUT_WR);
}

// Ends everything the owner may have started: lookup, timer and connection. It raises no OnClose,
// and returns -1 when no connection was open.
int TStarSocket::Disconnect() {
    if (LookupRequest != 0) {
        QHostInfo::abortHostLookup(LookupRequest);
        LookupRequest = 0;
    }
    StopTimer();
    if (FMemoryOpen) {
        CloseHandle();
        LastError = SocketError::None;
        OwnsConnection = false;
        return 0;
    }
    if (SocketHandle < 0)
        return -1;
    DropTls();
    ReadNotifier.reset();
    WriteNotifier.reset();
    const int rc = ::close(SocketHandle);
    LastError = rc == 0 ? SocketError::None : SocketErrorFromErrno(errno);
    SocketHandle = -1;
    // Messages already queued for this socket are now out of date, and Dispatch drops them.
    ++Generation;
    Listening = false;
    Connecting = false;
    OwnsConnection = false;
    return LastError;
}

void TStarSocket::StopTimer() {
    if (TimerId != 0)
        killTimer(TimerId);
    TimerId = 0;
}

void TStarSocket::SetTimeOut(int seconds) {
    // A new limit replaces the running one, and 0 only stops it.
    StopTimer();
    if (seconds == 0)
        return;
    CountDown = seconds;
    TimerId = startTimer(1000);
}

void TStarSocket::PostMessage(int number, quintptr wParam, quintptr lParam) {
    // The event queue takes ownership of the message and deletes it after delivery. Messages still
    // waiting when this object is destroyed are removed with it.
    QCoreApplication::postEvent(this, new StarMessage(number, wParam, lParam));
}

void TStarSocket::HostResolved() {
    if (OnResolved)
        OnResolved(this);
}

bool TStarSocket::event(QEvent* e) {
    if (e->type() == StarMessage::Kind()) {
        auto* m = static_cast<StarMessage*>(e);
        Dispatch(m->number, m->w, m->l);
        return true;
    }
    return QObject::event(e);
}

void TStarSocket::timerEvent(QTimerEvent* e) {
    if (e->timerId() != TimerId) {
        QObject::timerEvent(e);
        return;
    }
    // With a limit of 3 seconds, the ticks bring CountDown to 2, 1 and 0, and the third one ends
    // the connection. Disconnect comes before OnTimeOut, so the handler finds the socket closed
    // and the timer stopped and can start anew.
    if (--CountDown <= 0) {
        Disconnect();
        if (OnTimeOut)
            OnTimeOut(this);
    }
}

void TStarSocket::Dispatch(int number, quintptr wParam, quintptr lParam) {
    // Numbers above SocketEventMessage are not the socket's own and go to the owner unchanged.
    if (number > SocketEventMessage) {
        if (OnMessage)
            OnMessage(number, wParam, lParam);
        return;
    }
    if (number == LookupDoneMessage) {
        if (int(wParam) != LookupRequest)
            return; // a lookup cancelled by Disconnect
        StopTimer();
        LastError = quint16(lParam >> 16);
        // After a failed lookup FResolved keeps its earlier addresses, so the owner has to look at
        // LastError first.
        if (LastError == SocketError::None)
            FResolved = FPendingLookup;
        // Cleared before the owner is told, because ResolveHost ignores calls while a number is
        // set, and the handler may want another lookup.
        LookupRequest = 0;
        HostResolved();
        return;
    }
    if (number == SocketEventMessage) {
        if (quint32(wParam) != Generation)
            return; // queued for a socket closed since
        // A message of the current socket counts as a sign of life and ends the time limit; the
        // owner has to set a new one for the next wait.
        StopTimer();
        HandleSocketEvent(quint16(lParam & 0xFFFF), quint16(lParam >> 16));
    }
}

void TStarSocket::HandleSocketEvent(quint16 code, quint16 error) {
    LastError = error;
    // A handler may close or replace the socket. Comparing this copy afterwards tells whether the
    // event's socket is still the current one.
    const quint32 generation = Generation;
    // Until the handshake ends, readiness drives TLS and does not reach OnRead or OnWrite. A close
    // still passes on to the owner below.
    if (FTls && FTls->Handshaking() &&
        (code == SocketRead || code == SocketWrite || code == SocketTlsStep)) {
        ContinueTlsHandshake();
        return;
    }
    // A notification nobody handles stays unwatched until ResumeNotifications, so that a
    // readiness nobody consumes does not come back at once, over and over.
    bool handled = false;
    switch (code) {
    case SocketRead:
        handled = bool(OnRead);
        if (OnRead)
            OnRead(this);
        break;
    case SocketWrite:
        if (OnWrite)
            OnWrite(this);
        // Returns without re-arming the read watch, which a write notification has not switched
        // off.
        return;
    case SocketAccept:
        handled = bool(OnAccept);
        if (OnAccept)
            OnAccept(this);
        break;
    case SocketConnectDone:
        if (error == SocketError::None) {
            OwnsConnection = true;
            // Reading was held back during the connect. Because readiness goes through the queue,
            // OnRead still cannot run before OnConnect below.
            WatchRead(true);
        }
        if (OnConnect)
            OnConnect(this);
        return;
    case SocketClose:
        if (OnClose)
            OnClose(this);
        // A close handler that called Disconnect has closed the socket already.
        if (generation == Generation)
            CloseHandle();
        OwnsConnection = false;
        return;
    default:
        return;
    }
    // The handler has run: watch for the next readiness of the same socket.
    if (handled && generation == Generation)
        ResumeReading();
}

void TStarSocket::ResumeReading() {
    // TLS may hold decrypted bytes that have already left the socket, and the notifier would not
    // fire for those. With 10000 bytes decrypted and a handler that reads 4096 at a time, 5904 and
    // then 1808 remain, so two more SocketRead messages are posted before the notifier takes over.
    if (FTls && FTls->Pending())
        PostMessage(SocketEventMessage, Generation, PackEvent(SocketRead, 0));
    else
        WatchRead(true);
}

// ---------------------------------------------------------------- TLS

void TStarSocket::StartTls(const QString& peerName, const TStarSocket* resumeFrom) {
    // A missing socket is reported at once through LastError, without OnTlsDone. Later failures
    // come through OnTlsDone.
    if (SocketHandle < 0 || FMemoryOpen) {
        LastError = SocketError::NotSock;
        return;
    }
    DropTls();
    // When resumeFrom has a TLS session, it is passed along for resumption; without one the
    // handshake starts with null there.
    FTls = std::make_unique<TTlsSession>(SocketHandle, peerName,
                                         resumeFrom != nullptr ? resumeFrom->FTls.get() : nullptr);
    LastError = SocketError::None;
    // The first step goes through the queue like every later one, so OnTlsDone never runs
    // inside the caller.
    WatchRead(false);
    PostMessage(SocketEventMessage, Generation, PackEvent(SocketTlsStep, 0));
}

void TStarSocket::ContinueTlsHandshake() {
    // One step per call: the notifier set for WantRead or WantWrite leads back here through
    // HandleSocketEvent until the handshake is done or fails.
    switch (FTls->Handshake()) {
    case TlsStep::WantRead:
        WatchRead(true);
        return;
    case TlsStep::WantWrite:
        WatchWritable();
        return;
    case TlsStep::Done:
        LastError = SocketError::None;
        break;
    // A peer that closes in the middle of the handshake ends up here too, as a failure.
    default:
        FTlsError = FTls->ErrorText();
        LastError = SocketError::TlsFailed;
        break;
    }
    // Nothing is read while the owner looks at the outcome: it may ask the user about the
    // certificate before anything that came over TLS is acted on.
    WatchRead(false);
    // OnTlsDone may disconnect or start another connection, and reading must then not be resumed
    // on its behalf.
    const quint32 generation = Generation;
    const bool established = LastError == SocketError::None;
    if (OnTlsDone)
        OnTlsDone(this);
    // After a failure reading stays off, so the owner has to close the connection. ResumeReading
    // is used because data may have arrived together with the last handshake bytes and be waiting
    // inside TLS.
    if (established && generation == Generation && FTls)
        ResumeReading();
}

bool TStarSocket::ConnectionWaiting() const {
    if (SocketHandle < 0)
        return false;
    pollfd entry{SocketHandle, POLLIN, 0};
    // The timeout of 0 makes this a question that does not wait. On a listening socket POLLIN
    // means that a connection can be accepted.
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

bool TStarSocket::TlsHandshaking() const {
    return FTls && FTls->Handshaking();
}

bool TStarSocket::TlsEstablished() const {
    return FTls && !FTls->Handshaking();
}

QString TStarSocket::TlsErrorText() const {
    return FTlsError;
}

void TStarSocket::DropTls() {
    if (FTls)
        FTls->Shutdown();
    // FTlsError is kept, so TlsErrorText can still explain a failure after the connection has been
    // closed.
    FTls.reset();
    FTlsClosePosted = false;
}
