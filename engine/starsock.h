#pragma once
// TStarSocket: one non-blocking TCP socket (IPv4 or IPv6) whose readiness, lookup results and
// timer ticks arrive as numbered notifications, handled one at a time in queue order by its
// dispatcher.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QSocketNotifier;
class TMemoryLink;
class TTlsSession;
class QHostInfo;

// Socket-layer error numbers the engine is written against. POSIX errno values and lookup
// failures are translated to these in this layer only.
namespace SocketError {
constexpr quint16 None = 0;
constexpr quint16 Unknown = 10000;
constexpr quint16 Intr = 10004;
constexpr quint16 Access = 10013;
constexpr quint16 Fault = 10014;
constexpr quint16 Inval = 10022;
constexpr quint16 MFile = 10024;
constexpr quint16 WouldBlock = 10035;
constexpr quint16 InProgress = 10036;
constexpr quint16 Already = 10037;
constexpr quint16 NotSock = 10038;
constexpr quint16 MsgSize = 10040;
constexpr quint16 OpNotSupp = 10045;
constexpr quint16 AfNoSupport = 10047;
constexpr quint16 AddrInUse = 10048;
constexpr quint16 AddrNotAvail = 10049;
constexpr quint16 NetDown = 10050;
constexpr quint16 NetUnreach = 10051;
constexpr quint16 NetReset = 10052;
constexpr quint16 ConnAborted = 10053;
constexpr quint16 ConnReset = 10054;
constexpr quint16 NoBufs = 10055;
constexpr quint16 IsConn = 10056;
constexpr quint16 NotConn = 10057;
constexpr quint16 Shutdown = 10058;
constexpr quint16 TimedOut = 10060;
constexpr quint16 ConnRefused = 10061;
constexpr quint16 NameTooLong = 10063;
constexpr quint16 HostUnreach = 10065;
constexpr quint16 NotInitialised = 10093;
constexpr quint16 HostNotFound = 11001;
constexpr quint16 TryAgain = 11002;
constexpr quint16 NoRecovery = 11003;
constexpr quint16 NoData = 11004;
// A TLS handshake, read or write that failed (the session says why: TlsErrorText).
constexpr quint16 TlsFailed = 12001;
} // namespace SocketError

// errno of a failed socket call → socket error number; EAGAIN/EINPROGRESS give WouldBlock.
quint16 SocketErrorFromErrno(int err);

// Notification numbers. Owners may post their own numbers above SocketEventMessage.
constexpr int LookupDoneMessage = 1024;
constexpr int SocketEventMessage = 1025;

// Event codes carried by SocketEventMessage (low 16 bits of the second parameter).
enum SocketEventCode : quint16 {
    SocketRead = 1,
    SocketWrite = 2,
    SocketAccept = 8,
    SocketConnectDone = 16,
    SocketClose = 32,
    // Internal: drive the TLS handshake started by StartTls.
    SocketTlsStep = 64,
};

// Longest host name a lookup takes; longer names are refused. An address text of either family
// may be of any length; a text that is no address and longer than MaxAddressTextLength is refused
// rather than converted.
constexpr int MaxHostNameLength = 67;
constexpr int MaxAddressTextLength = 31;

constexpr int kFamilyIPv4 = 4;
constexpr int kFamilyIPv6 = 6;
// An address of either family, its bytes in network order.
struct TSocketAddress {
    int Family = kFamilyIPv4;
    std::array<quint8, 16> Bytes{}; // IPv4: the first four
    quint32 Scope = 0;              // IPv6 zone (interface index)
};

// An IPv6 literal as a server text ("::1", "fe80::1%eth0"): host names never hold a colon.
bool IsIPv6Literal(const QString& text);

class TStarSocket : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject*)>;
    // number, first and second parameter of a notification above SocketEventMessage
    using TMessageEvent = std::function<void(int, quintptr, quintptr)>;

    explicit TStarSocket(QObject* owner = nullptr);
    ~TStarSocket() override;

    // Socket library lifecycle; the POSIX socket layer needs no binding, so these only keep
    // the flags the owners look at.
    bool LoadWinsock(const QString& libraryName = {});
    bool StartWinsock();
    void StopWinsock();
    void UnloadWinsock();

    // Creates the stream socket when none is open; an open socket stays in use.
    void CreateSocket();
    // Address to connect to or bind: a dotted IPv4 text or an IPv6 text (with an optional
    // "%zone"); any other text gives 255.255.255.255, which the connect then fails on, and one
    // over MaxAddressTextLength also LastError NameTooLong.
    void SetAddress(const QString& text);
    void SetPort(quint16 port);
    // The index-th address of the last successful lookup, in the resolver's order.
    void UseResolvedAddress(int index = 0);
    int ResolvedAddressCount() const { return int(FResolved.size()); }
    QString AddressToText() const;
    bool AddressIsIPv6() const { return FAddress.Family == kFamilyIPv6; }
    // Starts an asynchronous lookup unless one is pending; the result arrives as
    // LookupDoneMessage and then HostResolved. Names over MaxHostNameLength are refused.
    void ResolveHost(const QString& hostName);
    // Non-blocking connect to Address; starts the TimeOutConnect count-down on success. A socket
    // created for the other address family is replaced by one of the address's family.
    void StartConnect();
    // bind + listen (backlog 2) with accept notifications.
    void Listen();
    // Takes the connection waiting on `listener`; the peer lands in this socket's Address.
    void AcceptFrom(TStarSocket& listener);
    int SendBuffer(const char* data, int count);
    int ReceiveBuffer(char* buffer, int capacity);
    QString LocalAddress();
    quint16 LocalPort();
    // Ends this side's sending (TLS's close_notify first) and goes on reading: the peer reads
    // the end of the data, and the socket is closed once the peer closes too, so nothing the
    // peer sent unread turns the close into a reset that drops the peer's last bytes.
    void ShutdownWrite();
    // Closes without raising OnClose; -1 when no socket was open, else the close's error code.
    int Disconnect();
    void SetTimeOut(int seconds);

    // Posts a numbered notification to this socket's own queue.
    void PostMessage(int number, quintptr wParam = 0, quintptr lParam = 0);

    // Watches the socket again after a notification that found no handler assigned.
    void ResumeNotifications() { WatchRead(true); }
    // One write notification (OnWrite) once the connected socket can take more data.
    void WatchWritable();

    // Peer address as a dotted text (the peer of a connected or accepted socket).
    QString PeerAddressText() const { return AddressToText(); }
    bool IsOpen() const { return SocketHandle >= 0 || FMemoryOpen; }
    // A listening socket with a connection waiting to be accepted now (nothing is accepted).
    bool ConnectionWaiting() const;

    // TLS over the connected socket, this side as the client. The handshake runs from the
    // socket's own notifications and never waits; OnTlsDone reports its end, with LastError 0
    // or TlsFailed. Meanwhile OnRead and OnWrite stay quiet. Afterwards SendBuffer and
    // ReceiveBuffer carry plain text through the session; a peer's close_notify arrives as
    // OnClose. `resumeFrom` offers that socket's TLS session for reuse.
    void StartTls(const QString& peerName, const TStarSocket* resumeFrom = nullptr);
    bool TlsHandshaking() const;
    bool TlsEstablished() const;
    // The session of the socket (null without TLS), for its certificate and description.
    const TTlsSession* Tls() const { return FTls.get(); }
    QString TlsErrorText() const;

    // Connect time-out in seconds; 0 means none.
    int TimeOutConnect() const { return TimeOutConnectValue; }
    void SetTimeOutConnect(int seconds) { TimeOutConnectValue = seconds; }

    // Test seam: the connections this socket makes from now on are `link`, held in memory,
    // instead of a kernel socket (nullptr goes back to sockets). See engine/memorylink.h.
    void UseMemoryLink(TMemoryLink* link);

    // Error code of the last socket call or notification; 0 = none.
    quint16 LastError = 0;

    TMessageEvent OnMessage;
    TNotifyEvent OnResolved;
    TNotifyEvent OnConnect;
    TNotifyEvent OnClose;
    TNotifyEvent OnTimeOut;
    TNotifyEvent OnRead;
    TNotifyEvent OnWrite;
    TNotifyEvent OnAccept;
    TNotifyEvent OnTlsDone;

protected:
    virtual void HostResolved();
    // Starts the platform's lookup of `hostName` and returns its id; the result goes to
    // LookupFinished. A test may answer with addresses of its own.
    virtual int StartHostLookup(const QString& hostName);
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

    // The server as the user gave it: a text starting with a digit is an address, anything
    // else a host name to look up.
    void StoreServer(const QString& server);

    QString AddressText;
    QString HostNameText;
    QString FtpServerText;
    quint16 FtpPortValue = 21;
    bool LibraryLoaded = false;
    bool Started = false;
    int TimeOutConnectValue = 0;

protected slots:
    // The receiver-and-slot form of lookupHost: the functor form leaves its slot object behind
    // when the lookup is aborted (a lost connect during the lookup, a socket deleted).
    void LookupFinished(const QHostInfo& info);

private:
    friend class TMemoryLink;
    // The memory link has something to read, or its peer closed.
    void MemoryReadable();
    bool StartMemoryConnect();

    void Dispatch(int number, quintptr wParam, quintptr lParam);
    void HandleSocketEvent(quint16 code, quint16 error);
    void MatchSocketFamily();
    void StopTimer();
    void CloseHandle();
    void WatchRead(bool enable);
    void ArmNotifiers(bool connecting);
    void ReadReady();
    void WriteReady();
    void ContinueTlsHandshake();
    void DropTls();
    // Handled a read: the next one is due at the next readiness, or at once when the TLS
    // session holds decrypted bytes no readiness will announce.
    void ResumeReading();

    int SocketHandle = -1;
    int FSocketFamily = kFamilyIPv4;
    TSocketAddress FAddress;
    quint16 AddressPort = 0; // host order
    QList<QHostAddress> FResolved;
    QList<QHostAddress> FPendingLookup;
    int LookupRequest = 0;
    int CountDown = 0;
    int TimerId = 0;
    bool OwnsConnection = false;
    bool Listening = false;
    bool Connecting = false;
    // Every open socket gets a new generation; notifications queued for a socket that has
    // since been closed carry an old one and are dropped.
    quint32 Generation = 0;
    std::unique_ptr<QSocketNotifier> ReadNotifier;
    std::unique_ptr<QSocketNotifier> WriteNotifier;
    std::unique_ptr<TTlsSession> FTls;
    QString FTlsError;
    bool FTlsClosePosted = false;
    TMemoryLink* FMemory = nullptr;
    // A connection over FMemory is open, and its next readiness may be posted.
    bool FMemoryOpen = false;
    bool FMemoryWatch = false;
};
