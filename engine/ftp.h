#pragma once
// TFtp: the FTP client component. Its own socket is the control connection; it logs in, runs
// one gated operation at a time, fetches listings over an active-mode data connection of its
// own and drives the site-to-site commands whose replies become events.
//
// One include gives the whole engine: the codes, the socket and the listing parser.

#include "engine/ftp_codes.h"
#include "engine/ftp_listing.h"
#include "engine/ftp_reply.h"
#include "engine/starsock.h"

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
// A listing whose data connection is not opened, or stays silent, this long ends with
// feDataConnection.
constexpr int ListingStallSeconds = 30;
// After ABOR, a lone 226 may be the transfer's own reply with the answer to ABOR still on its
// way: a further final reply within this time is taken as part of the abort.
constexpr int kAbortSettleMs = 500;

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

    // State the owner may look at.
    bool Busy() const { return BusyValue; }
    bool Connected() const { return ConnectedValue; }
    // Every line of the last listing, in arrival order, without CR LF.
    const QStringList& ListingLines() const { return ListingLinesValue; }

    // Bound of the listing's silent data connection; tests shorten it.
    void SetListingStallMs(int ms) { ListingStallMs = ms; }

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
    void SendRetr(const QString& name);
    void SendStor(const QString& name);
    // Sends "ABOR" while a STOR or RETR waits for its final reply and consumes what the server
    // answers to both (426 then 226, 226 or 225 alone, or the transfer's own final reply followed
    // by the answer to ABOR); then raises that command's OnPasvError once, with the component
    // ready for the next command. Does nothing when no STOR or RETR waits.
    void SendAbort();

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
        rsPwd = 7,
        rsTypeA = 8,
        rsPort = 10,
        rsList = 12,
        rsRnfr = 40,
        rsRnto = 41,
        rsSimple = 50,
        rsQuit = 60,
        rsPasv = 73,
        rsType = 74,
        rsSitePort = 76,
        rsTransfer = 78,
        rsRaw = 80,
        rsAbort = 82,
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
        pePasv = 13,
    };

    // Commands held back so that no reply is taken for another command's (see Quote).
    struct HeldCommand {
        QString text;
        int state;
        int pendingEvent; // set when the command is sent; -1 leaves PendingEvent alone
    };

    // entrance and sending
    bool EnterGated(bool resetsSuccess);
    void StartGated(PendingEventCode event, const QString& command, int state);
    void SendLine(const QString& text);
    void SendCommand(const QString& text, int state);
    void SendHeld(const HeldCommand& command);
    void SendUngated(const HeldCommand& command);
    bool AwaitingGatedReply() const;
    void FlushHeldUngated();
    void ClearHeldCommands();

    // receiving
    void ControlRead(QObject*);
    void ControlConnected(QObject*);
    void ControlClosed(QObject*);
    void HandleReplyLine(const QString& line);
    void HandleFinalLine(const QString& line);

    // one member per state of the table
    void ReplyGreeting(const QString& r);
    void ReplyUser(const QString& r);
    void ReplyPass(const QString& r);
    void ReplyAcct(const QString& r);
    void ReplySyst(const QString& r);
    void ReplyLoginCwd(const QString& r);
    void ReplyPwd(const QString& r);
    void ReplyTypeA(const QString& r);
    void ReplyPort(const QString& r);
    void ReplyList(const QString& r);
    void ReplyRnfr(const QString& r);
    void ReplyRnto(const QString& r);
    void ReplySimple(const QString& r);
    void ReplyQuit(const QString& r);
    void ReplyPasv(const QString& r);
    void ReplyTransfer(const QString& r);
    void ReplyRaw(const QString& r);
    void ReplyAbort(const QString& r);
    void FinishAbort();
    void LoginRefused();
    void AskIfEmpty(TFtpInfoNeeded need, QString& value);

    // listing data connection
    QString BuildPortArgument();
    void ArmListingSockets();
    void ListingAccept(QObject*);
    void CloseListingSockets();
    void ListingRead(QObject*);
    void ListingClosed(QObject*);
    void StoreListingText(const QByteArray& bytes);
    void RestartListingWatch();
    void StopListingWatch();
    void ListingStalled();
    void ResetListingState();

    // notifications and failures
    void HandleMessage(int number, quintptr wParam, quintptr lParam);
    void PostReady();
    void PostQuit();
    void RaisePendingEvent(int code);
    void ReportError(FtpError code);
    void FailConnection(FtpError code);
    bool CheckSocketError();
    void ShutDownConnection();
    void Info(FtpInfo info, const QString& text);
    void timerEvent(QTimerEvent* e) override;

    QString UserNameValue;
    QString UserPasswordValue;
    QString UserAccountValue;
    QString InitialDirectoryValue;
    TFTPServerType ServerTypeValue = ftpstDefault;
    bool SuccessValue = false;

    int ReplyState = rsIdle;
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

    QList<HeldCommand> HeldUngated;
    std::optional<HeldCommand> HeldGated;
    bool RawReplyOutstanding = false;
    // A STOR or RETR has been sent and its final reply has not come yet.
    bool FTransferWaiting = false;
    // While ABOR is answered: a final reply that may belong to the aborted command has come.
    bool FAbortFirstReplySeen = false;
    int FAbortSettleTimer = 0;
    // Raised by Disconnect: ready and quit notifications of the dropped session are ignored.
    quint32 SessionId = 0;

    TStarSocket* ListenSocket;
    TStarSocket* DataSocket;
};
