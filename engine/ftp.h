#pragma once
// TFtp: the FTP client component. Its own socket is the control connection; it logs in, runs
// one gated operation at a time, fetches listings over an active-mode data connection of its
// own (the client connecting out after EPSV or PASV, or the server connecting in after PORT)
// and drives the site-to-site commands whose replies become events.
//
// One include gives the whole engine: the codes, the socket and the listing parser.

#include "engine/ftp_codes.h"
#include "engine/ftp_encoding.h"
#include "engine/ftp_listing.h"
#include "engine/ftp_reply.h"
#include "engine/ftp_tls.h"
#include "engine/starsock.h"
#include "engine/statetrace.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

using TNotifyEvent = std::function<void(QObject*)>;
using TFtpInfoEvent = std::function<void(QObject* Sender, FtpInfo info, const QString& addinfo)>;
using TFtpErrorEvent = std::function<void(QObject* Sender, FtpError error, const QString& addinfo)>;
using TFtpInfoNeededEvent =
    std::function<void(QObject* Sender, TFtpInfoNeeded need, QString& value)>;
using TFtpPasvEvent = std::function<void(QObject* Sender, const QString& pasvdata)>;
using TFtpSizeEvent = std::function<void(QObject* Sender, qint64 size)>;
using TFtpTimeEvent = std::function<void(QObject* Sender, const QDateTime& utc)>;

// Every change of a session's reply state, as "Ftp1: Pasv -> Port" (debug, off by default).
Q_DECLARE_LOGGING_CATEGORY(lcFtpState)

// Notifications the component posts to itself, above the socket's own numbers.
constexpr int FtpQuitMessage = 1026;
constexpr int FtpErrorMessage = 1027;
constexpr int FtpReadyMessage = 1028;

// A reply line (or an unterminated remainder) longer than this ends the connection with
// feProtocol: no server needs it and memory must not grow with what a server sends.
constexpr int MaxReplyLineLength = 64 * 1024;
// Reads of the control connection per read notification before the event loop gets a turn.
constexpr int MaxReadsPerNotification = 64;
// A single listing line longer than this is dropped.
constexpr int MaxListingLineLength = 64 * 1024;
// FEAT lines kept: at most this many, each at most this long (longer ones are dropped).
constexpr int kMaxFeatureLines = 256;
constexpr int kMaxFeatureLineLength = 512;
// A listing whose data connection is not opened, or stays silent, this long ends with
// feDataConnection.
constexpr int ListingStallSeconds = 30;
// After ABOR, a lone 226 may be the transfer's own reply with the answer to ABOR still on its
// way: a further final reply within this time is taken as part of the abort.
constexpr int kAbortSettleMs = 500;
// No byte of an awaited reply for this long ends the session with feTimeout (ReplyTimeoutMs).
constexpr int kReplyTimeoutSeconds = 60;
// A listing that has not ended this long after its LIST, or that grows past these sizes, fails
// with feDataConnection: a server trickling or flooding a listing cannot hold the pane or fill
// the memory.
constexpr int kListingMaxSeconds = 300;
constexpr int kListingMaxLines = 2'000'000;
constexpr qint64 kListingMaxBytes = 256LL * 1024 * 1024;

// The control connection's rule:
// - Commands go out in the order they were asked for, one at a time: the next one leaves when
//   the one before has its final reply (ABOR alone is sent while a STOR or RETR waits; one
//   the commands behind a SIZE sent with letNextFollow, or a PRET, may go out before its
//   reply, see SendSize).
// - Every final reply completes the oldest command still waiting; 1xx keeps it waiting; the
//   greeting answers the connection itself. A final reply nothing waits for is logged and
//   dropped.
// - A gated operation runs its steps back to back; commands asked for meanwhile, and gated
//   operations asked for while any command waits, take their turn after it.
// - Busy means exactly "a gated operation (the login counting as one) is running or waiting for
//   its turn or completion"; a gated call while Busy is refused with fiBusy.
// - Completion events are posted: they run after the reply handler returned, and a command a
//   handler asks for is queued behind every command asked for before it.
// - Nothing waits for ever: every awaited reply has a time-out (STOR and RETR only when
//   TransferReplyExempt is off), every listing a bound on its silence, duration and size.
// - Every end of a session goes through one teardown that drops its queue, its pending
//   completion, its reply state and its listing sockets, and starts a new session number, so
//   no notification of the old session reaches the owner of the new one.

class TFtp : public TStarSocket {
    Q_OBJECT
public:
    explicit TFtp(QObject* owner = nullptr);
    ~TFtp() override;

    // --- properties
    QString FtpServer() const { return FtpServerText; }
    void SetFtpServer(const QString& value) { StoreServer(value); }
    quint16 FtpPort() const { return FtpPortValue; }
    void SetFtpPort(quint16 value) { FtpPortValue = value; }
    QString UserName() const { return UserNameValue; }
    void SetUserName(const QString& value) { UserNameValue = value; }
    QString UserPassword() const { return UserPasswordValue; }
    void SetUserPassword(const QString& value) { UserPasswordValue = value; }
    QString UserAccount() const { return UserAccountValue; }
    void SetUserAccount(const QString& value) { UserAccountValue = value; }
    QString InitialDirectory() const { return InitialDirectoryValue; }
    void SetInitialDirectory(const QString& value) { InitialDirectoryValue = value; }
    TFTPServerType ServerType() const { return ServerTypeValue; }
    void SetServerType(TFTPServerType value) { ServerTypeValue = value; }
    bool WinsockStarted() const { return Started; }
    void SetWinsockStarted(bool value);
    QString Version() const { return QStringLiteral("TFtp 2.0.0"); }
    bool Success() const { return SuccessValue; }

    // TLS: how the control connection is protected, and the SHA-256 fingerprint of a server
    // certificate the user accepted for good (compared before any other check; a different
    // certificate is then refused).
    TFtpTlsMode TlsMode() const { return FTlsMode; }
    void SetTlsMode(TFtpTlsMode value) { FTlsMode = value; }
    QString TrustedFingerprint() const { return FTrustedFingerprint; }
    void SetTrustedFingerprint(const QString& value) { FTrustedFingerprint = value; }
    // The control connection runs over TLS; listings come over protected data connections;
    // the last listing's data connection reused the control connection's TLS session.
    bool Secured() const { return FSecured; }
    bool DataProtected() const { return FDataProtected; }
    bool DataSessionReused() const { return FDataSessionReused; }
    // The last login ended because the server's certificate was refused (a changed one, or an
    // untrusted one nobody accepted): a second try meets the same certificate.
    bool CertificateRefused() const { return FCertificateRefused; }

    // Listings over a data connection the server opens to us after "PORT" when set; otherwise
    // (the default, what a client behind NAT needs) over one we open after "EPSV", or "PASV"
    // where EPSV is refused, to the control connection's peer.
    bool ActiveListings() const { return FActiveListings; }
    void SetActiveListings(bool value) { FActiveListings = value; }
    // The last listing was asked for with MLSD (passive listings of a server whose FEAT offers
    // it): its lines are read by ParseMlsdLine, not by the server kind's LIST layout.
    bool ListingIsMlsd() const { return FListingMlsd; }
    // How names and replies become text and commands bytes (see ftp_encoding.h); with Auto
    // or Utf8 the login asks "OPTS UTF8 ON" where FEAT lists UTF8.
    TNameEncoding NameEncoding() const { return FCodec.Encoding(); }
    void SetNameEncoding(TNameEncoding value) { FCodec = TNameCodec(value); }
    // How far the site's clock is off UTC, in minutes, for the dates of its LIST lines (MLSD
    // times are UTC already): part of the connection profile, read by whoever shows a listing.
    int ServerUtcOffsetMinutes() const { return FServerUtcOffsetMinutes; }
    void SetServerUtcOffsetMinutes(int minutes) { FServerUtcOffsetMinutes = minutes; }

    // State the owner may look at.
    bool Busy() const { return BusyValue; }
    bool Connected() const { return ConnectedValue; }
    // A command waits for its reply or for its turn to be sent.
    bool CommandsPending() const { return FAwaiting || !FSentAhead.isEmpty() || !FQueue.isEmpty(); }
    // Every line of the last listing, in arrival order, without CR LF.
    const QStringList& ListingLines() const { return ListingLinesValue; }

    // Bound of the listing's silent data connection; tests shorten it.
    void SetListingStallMs(int ms) { ListingStallMs = ms; }
    // Bounds of a listing's whole duration and of its size.
    void SetListingMaxMs(int ms) { FListingMaxMs = ms; }
    void SetListingMaxLines(int lines) { FListingMaxLines = lines; }
    void SetListingMaxBytes(qint64 bytes) { FListingMaxBytes = bytes; }
    // Time an awaited reply may stay silent before the session ends with feTimeout.
    int ReplyTimeoutMs() const { return FReplyTimeoutMs; }
    void SetReplyTimeoutMs(int ms);
    // While set, a waiting STOR or RETR has no reply time-out: the relay sets it while the
    // other server of a copy is still transferring, since the reply comes only at the end.
    bool TransferReplyExempt() const { return FTransferReplyExempt; }
    void SetTransferReplyExempt(bool exempt);

    // --- gated operations: one at a time; refused with fiDisconnected or fiBusy
    void Connect();
    void ChangeDirectory(const QString& directory);
    void MakeDirectory(const QString& name);
    void RemoveDirectory(const QString& name);
    void DeleteFile(const QString& name);
    void RenameFile(const QString& oldName, const QString& newName);
    void ListDirectory(bool full);

    // --- ungated commands. While a gated operation still waits for its reply they are held
    // back and sent right after it ends, so neither reply is taken for the other's.
    void Quote(const QString& line);
    void SetTransferType(bool image);
    void SendPasv();
    void SendPort(const QString& argument);
    // RFC 2428's pair for servers on IPv6: "EPSV" is answered through OnPasvMode as PASV is (the
    // port is in LastReply), "EPRT |2|address|port|" through OnPasvPort as PORT is.
    void SendEpsv();
    void SendEprt(const QString& argument);
    void SendRetr(const QString& name);
    void SendStor(const QString& name);
    // "LIST" of the current folder over the data connection PASV or PORT set up, answered as a
    // RETR is: a data command that needs no file of the user's, for a probe between two servers.
    void SendDataList();
    // Sends "ABOR" while a STOR or RETR waits for its final reply and consumes what the server
    // answers to both (426 then 226, 226 or 225 alone, or the transfer's own final reply followed
    // by the answer to ABOR); then raises that command's OnPasvError once, with the component
    // ready for the next command. Does nothing when no STOR or RETR waits.
    void SendAbort();

    // --- the data link of a site-to-site copy between two servers on TLS (ungated, queued)
    // "SSCN ON" / "SSCN OFF": this server is the TLS client (on) or the TLS server (off) of its
    // next data connections; OnSscnDone tells whether it agreed. Switch it off before a listing:
    // its data connection would otherwise have two TLS clients.
    void SendSscn(bool on);
    // "PROT P" / "PROT C" for the next data connections, listings included; OnProtDone tells
    // whether the server agreed, and DataProtected follows what it agreed to.
    void SendProt(bool privateData);
    // "CPSV": PASV whose data connection this server opens as the TLS client; answered through
    // OnPasvMode as PASV is.
    void SendCpsv();
    bool SscnOn() const { return FSscnOn; }
    // --- ungated extras of the site-to-site copy (ftp_extra.cpp), queued like the commands
    // above.
    // "FEAT": the reply's feature lines are kept for the session and OnFeatures follows; a
    // refused FEAT leaves the list empty. A new session forgets the list. The login asks FEAT
    // itself after its CWD, so the list is known from OnLoggedIn on.
    void SendFeat();
    bool FeaturesKnown() const { return FFeaturesKnown; }
    const QStringList& Features() const { return FFeatures; }
    // Whether FEAT listed the command (a feature line's first word, ignoring case).
    bool HasFeature(const QString& command) const;
    // "REST offset" before a STOR or RETR: OnRestart follows; LastReply tells whether the server
    // took it (350).
    void SendRest(qint64 offset);
    // The representation type the server was last set to and took: 1 image, 0 ASCII, -1 not
    // known (a new session, or a refused TYPE).
    int CurrentType() const { return FCurrentType; }
    // The final reply line of the command answered last (its event runs with it in place).
    QString LastReply() const { return FLastReply; }
    // The server sets up a data connection the moment it can: an active listing's connection
    // was there before it answered PORT ("200 Active data connection established."), or it
    // answered a passive listing "125 Data connection already open".
    bool ConnectsOnPort() const { return FConnectsOnPort; }
    // "SIZE name": OnFileSize with the size in bytes, or -1 when refused or unreadable. With
    // letNextFollow, the next command asked for goes out before this reply is in when it is a
    // TYPE, PASV, EPSV, CPSV, PRET or SIZE (one command, a single reply each, no data
    // connection): the round trip of a size check then overlaps the next file's first one.
    // The replies are still taken in order, each with its own event and time-out.
    void SendSize(const QString& name, bool letNextFollow = false);
    // "MDTM name": OnFileTime with the file's last change in UTC ("213 20240501140312.5"), or
    // an invalid time when refused or unreadable.
    void SendMdtm(const QString& name);
    // "<command> name" for a hash command FEAT listed (XMD5, XSHA1, HASH, ...: capitals and
    // digits only, anything else is not sent): OnHashDone follows, with the reply in
    // LastReply. The server reads the whole file before it answers: replyTimeoutMs (> 0)
    // bounds the wait for this reply instead of ReplyTimeoutMs.
    void SendHash(const QString& command, const QString& name, int replyTimeoutMs = 0);

    // "PRET <command>" before the PASV of a site-to-site copy, where FEAT listed PRET (else
    // nothing is sent): servers that hand transfers to other hosts refuse PASV without it
    // ("503 You need to use a client supporting PRET"). Queued like the commands above; a
    // refusal is only logged, the PASV then tells. The PASV that follows goes out without
    // waiting for this reply (as after a SIZE sent with letNextFollow).
    void SendPret(const QString& command);

    // --- a data connection the owner opens itself (a file piped through this computer)
    // The port of a passive reply ("229 ... (|||port|)" or "227 ... (h1,h2,h3,h4,p1,p2)"); 0
    // for any other reply. The connection goes to DataAddress() whatever address a 227 names,
    // as a listing's does.
    quint16 PassiveReplyPort(const QString& reply);
    QString DataAddress() const { return AddressText; }
    // A STOR or RETR was sent and waits for its final reply (SendAbort acts only then).
    bool TransferAwaited() const { return FAwaiting && ReplyState == rsTransfer; }
    // TLS on the owner's connected data socket as on a listing's: this side the client,
    // offering the control connection's session. Its OnTlsDone reports the end.
    void StartDataTls(TStarSocket& data);
    // After its handshake: empty when the data connection showed the control connection's
    // certificate, else why it is refused.
    QString DataCertificateProblem(const TStarSocket& data) const;

    // Drops the connection at once: no QUIT, no event. The component is idle afterwards and a
    // new Connect may follow right away.
    int Disconnect();

    // --- events, raised only when assigned
    TFtpInfoEvent OnFtpInfo;
    TFtpErrorEvent OnFtpError;
    TFtpInfoNeededEvent OnFtpNeedInfo;
    TNotifyEvent OnFtpReady;
    TNotifyEvent OnFtpQuit;
    TNotifyEvent OnLoggedIn;
    TNotifyEvent OnDirectoryChanged;
    TNotifyEvent OnDirectoryCreated;
    TNotifyEvent OnDirectoryDeleted;
    TNotifyEvent OnFileDeleted;
    TNotifyEvent OnListingDone;
    TNotifyEvent OnFileRenamed;
    TFtpPasvEvent OnPasvMode;
    TNotifyEvent OnTransType;
    TNotifyEvent OnPasvPort;
    TNotifyEvent OnPasvComplete;
    TNotifyEvent OnPasvError;
    // A STOR or RETR got a preliminary reply (1xx: the server took the command and its data
    // connection is under way); raised on each such reply, before the command's final one.
    TNotifyEvent OnTransferStarted;
    // A server certificate that the trust store or the name check refuses, and that is not the
    // trusted fingerprint: the owner answers (unassigned: refused).
    TFtpCertificateEvent OnCertificate;
    TFtpAnswerEvent OnSscnDone;
    TFtpAnswerEvent OnProtDone;
    TNotifyEvent OnFeatures;
    TFtpSizeEvent OnFileSize;
    TFtpTimeEvent OnFileTime;
    TNotifyEvent OnRestart;
    TNotifyEvent OnHashDone;

protected:
    void HostResolved() override;

private:
    // Reply states; the numbers are the ones the state table is written in.
    enum ReplyStateCode : int {
        rsGreeting = 0,
        rsUser = 1,
        rsPass = 2,
        rsAcct = 3,
        rsSyst = 5,
        rsLoginCwd = 6,
        rsAuth = 20,
        rsPbsz = 21,
        rsProt = 22,
        rsTlsHandshake = 23,
        rsSscnOn = 24,
        rsSscnOff = 25,
        rsProtP = 26,
        rsProtC = 27,
        rsPwd = 7,
        rsTypeA = 8,
        rsPort = 10,
        rsList = 12,
        rsRnfr = 40,
        rsRnto = 41,
        rsSimple = 50,
        rsRestProbe = 51,
        rsRestReset = 52,
        rsQuit = 60,
        rsPasv = 73,
        rsType = 74,
        rsSitePort = 76,
        rsTransfer = 78,
        rsRaw = 80,
        rsAbort = 82,
        rsFeat = 84,
        rsSize = 85,
        rsRest = 86,
        rsHash = 87,
        rsLoginFeat = 88,
        rsOptsUtf8 = 89,
        rsPret = 90,
        rsEpsv = 91,
        rsListPasv = 92,
        rsCopyPret = 93,
        rsMdtm = 94,
        rsIdle = 100,
    };
    enum PendingEventCode : int {
        peNone = 0,
        peLoggedIn = 1,
        peDirectoryChanged = 2,
        peDirectoryCreated = 3,
        peDirectoryDeleted = 4,
        peFileDeleted = 5,
        peListingDone = 8,
        peFileRenamed = 9,
    };
    // What runs its steps on the control connection now.
    enum class Operation { None, Login, Gated };

    // A command asked for and not sent yet.
    struct QueuedCommand {
        QString text;
        ReplyStateCode state;
        bool startsOperation; // the first command of a gated operation
        int replyTimeoutMs;   // 0: ReplyTimeoutMs
        bool letsNextFollow = false;
    };

    // What a session's end cut short, for the events its end raises.
    struct CutShort {
        Operation operation = Operation::None;
        int pendingEvent = peNone;
        bool transfer = false;
    };

    // the connect to the addresses a lookup found, in order (ftp.cpp)
    void ConnectToResolved();
    bool TryNextAddress();

    // the reply state's one way to change, and its names (ftp_state.cpp)
    void SetReplyState(ReplyStateCode next);
    static const char* ReplyStateName(ReplyStateCode state);

    // entrance, queue and sending (ftp_control.cpp)
    bool EnterGated(bool resetsSuccess);
    void StartGated(PendingEventCode event, const QString& command, ReplyStateCode state);
    void Enqueue(const QString& text, ReplyStateCode state, bool startsOperation,
                 int replyTimeoutMs = 0, bool letsNextFollow = false);
    void PumpQueue();
    void TakeSentAhead();
    void SendAhead();
    static bool MayFollowUnanswered(const QueuedCommand& command);
    void EndOperation();
    bool SendLine(const QString& text);
    void SendCommand(const QString& text, ReplyStateCode state, int replyTimeoutMs = 0,
                     bool letsNextFollow = false);
    void AwaitReply(const QString& text, ReplyStateCode state, int replyTimeoutMs);
    int ReplyTimeoutInForce() const;
    void FlushWrites(QObject* = nullptr);

    // receiving
    void ControlRead(QObject*);
    void ControlConnected(QObject*);
    void ControlClosed(QObject*);
    void HandleReplyLine(const QString& line);
    void HandleFinalLine(const QString& line);
    void DispatchReply(ReplyStateCode state, const QString& r);

    // time bounds
    void RestartReplyTimer();
    void ReplyTimedOut();

    // one member per state of the table (ftp.cpp)
    void ReplyGreeting(const QString& r);
    void ReplyUser(const QString& r);
    void ReplyPass(const QString& r);
    void ReplyAcct(const QString& r);
    void ReplySyst(const QString& r);
    void ReplyRestProbe(const QString& r);
    void SendLoginCwd();
    void ReplyLoginCwd(const QString& r);
    void ReplyPwd(const QString& r);
    void ReplyTypeA(const QString& r);
    void ReplyPort(const QString& r);
    void NoteListingStarted(const QString& r);
    void ReplyList(const QString& r);
    void SendPassiveRequest();
    void NoteActiveRefused(const QString& r);
    void ReplyPret(const QString& r);
    void ReplyEpsv(const QString& r);
    void ReplyListPasv(const QString& r);
    void ReplyRnfr(const QString& r);
    void ReplyRnto(const QString& r);
    void ReplySimple(const QString& r);
    void ReplyQuit(const QString& r);
    void ReplyPasv(const QString& r);
    void ReplyTransfer(const QString& r);
    void ReplyRaw(const QString& r);
    void ReplyAbort(const QString& r);
    // ftp_extra.cpp
    void ReplyFeat(const QString& r);
    void ReplyLoginFeat(const QString& r);
    void FinishLogin();
    void ReplySize(const QString& r);
    void ReplyMdtm(const QString& r);
    void TakeFeatureLine(const QString& line);
    void TakeTypeReply(const QString& r);
    void ForgetSessionExtras();
    void FinishAbort();
    void LoginRefused();
    void SendUser();

    // TLS of the control and data connections (ftp_tls.cpp)
    void ReplyAuth(const QString& r);
    void ReplyPbsz(const QString& r);
    void ReplyProt(const QString& r);
    void BeginControlTls();
    void ControlTlsDone();
    bool CertificateAccepted();
    void AfterControlSecured();
    void StartListingTls();
    void ListingTlsDone();
    void ReplySscn(bool on, const QString& r);
    void ReplySiteProt(bool privateData, const QString& r);
    void AskIfEmpty(TFtpInfoNeeded need, QString& value);

    // listing data connection (ftp_data.cpp)
    QString ListingCommand();
    void PrepareListingData();
    QString BuildPortCommand();
    void ConnectListingData(quint16 port);
    void ListingConnected();
    void ArmListingSockets();
    void ListingAccept(QObject*);
    void CloseListingSockets();
    void ListingRead(QObject*);
    void ListingClosed(QObject*);
    void StoreListingText(const QByteArray& bytes);
    void StoreListingLine(const QByteArray& line);
    void RestartListingWatch();
    void StopListingWatch();
    void ListingStalled();
    void FailListing(const QString& why);
    void ResetListingState();

    // notifications, failures and the session's end (ftp_control.cpp)
    void HandleMessage(int number, quintptr wParam, quintptr lParam);
    void PostReady();
    void PostQuit();
    void RaisePendingEvent(int code);
    void ReportError(FtpError code);
    CutShort EndSession();
    void RaiseCutTransfer(const CutShort& cut);
    void FailConnection(FtpError code);
    bool CheckSocketError();
    void ShutDownConnection();
    void Info(FtpInfo info, const QString& text);
    void Note(const QString& text);
    void timerEvent(QTimerEvent* e) override;

    QString UserNameValue;
    QString UserPasswordValue;
    QString UserAccountValue;
    QString InitialDirectoryValue;
    TFTPServerType ServerTypeValue = ftpstDefault;
    bool SuccessValue = false;

    TTracedState<TFtp, ReplyStateCode> ReplyState{rsIdle};
    // The connect goes to the FAddressIndex-th address of a lookup (not to an address text).
    bool FTryingResolved = false;
    int FAddressIndex = 0;
    bool ConnectedValue = false;
    bool BusyValue = false;
    bool Stopped = false;
    int PendingEvent = peNone;
    MultiLineState ReplyLines;
    QByteArray ControlRemainder;
    bool HandlingReply = false;
    bool LoginPhase = false;
    bool RestartProbePending = false;
    bool ListFull = false;
    QString RenameTarget;
    bool DataDone = false;
    bool ControlDone = false;
    QStringList ListingLinesValue;
    QByteArray ListingRemainder;
    bool DroppingLongLine = false;
    int ListingWatchTimer = 0;
    int ListingStallMs = ListingStallSeconds * 1000;

    // The command queue: asked for, not sent yet, in order.
    QList<QueuedCommand> FQueue;
    // A command (or the connection, for its greeting) waits for its final reply in ReplyState.
    bool FAwaiting = false;
    // Its command word, for the time-out's log line; empty for the greeting.
    QString FAwaitedWord;
    // The awaited command lets the next one go out before its reply; the commands that did,
    // oldest first, whose replies come after the awaited one's.
    bool FAwaitedLetsNextFollow = false;
    QList<QueuedCommand> FSentAhead;
    static constexpr int kMaxSentAhead = 2;
    Operation FOperation = Operation::None;
    // Bytes of commands the socket has not taken yet.
    QByteArray FWriteBuffer;
    // Raised at every session's end and start: notifications of an older session are dropped.
    quint32 SessionId = 0;
    bool FSessionLive = false;

    int FReplyTimeoutMs = kReplyTimeoutSeconds * 1000;
    int FCommandReplyTimeoutMs = 0; // the awaited command's own bound; 0: FReplyTimeoutMs
    bool FTransferReplyExempt = false;
    int FReplyTimer = 0;

    // While ABOR is answered: a final reply that may belong to the aborted command has come.
    bool FAbortFirstReplySeen = false;
    int FAbortSettleTimer = 0;

    int FListingMaxMs = kListingMaxSeconds * 1000;
    int FListingMaxLines = kListingMaxLines;
    qint64 FListingMaxBytes = kListingMaxBytes;
    qint64 FListingBytes = 0;
    int FListingLimitTimer = 0;

    TFtpTlsMode FTlsMode = tmNone;
    QString FTrustedFingerprint;
    bool FSecured = false;
    bool FDataProtected = false;
    bool FDataSessionReused = false;
    bool FCertificateRefused = false;
    bool FSscnOn = false;
    // FEAT's lines as the server listed them, trimmed; collected while its reply arrives.
    QStringList FFeatures;
    bool FFeaturesKnown = false;
    QString FLastReply;
    bool FActiveListings = false;
    bool FListingMlsd = false;
    int FServerUtcOffsetMinutes = 0;
    TNameCodec FCodec;
    // EPSV was refused once this session: later listings go straight to PASV.
    bool FEpsvRefused = false;
    quint16 FPassivePort = 0;
    bool FConnectsOnPort = false;
    int FCurrentType = -1;
    QList<bool> FTypeRequests; // TYPE commands asked for and not answered yet: image or not

    TStarSocket* ListenSocket;
    TStarSocket* DataSocket;
};
