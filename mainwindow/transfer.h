#pragma once
// TTransfer: the site-to-site copy of a pane's selection into the other pane's folder. The
// receiving server is put into passive mode, its address goes to the sender in a PORT, then
// the sender retrieves and, once it has agreed to, the receiver stores; folders are walked
// breadth-first, each created on the receiver before its contents are copied. Every step is one
// engine event: the walk keeps no loop of its own and never waits.
//
// The walk drives the two panes' TFtp and reaches the panes and the window only through the
// interfaces of walkpane.h. The owner forwards the engine events named below and the listing
// hand-over to it.

#include "engine/ftp_tls.h"
#include "engine/statetrace.h"
#include "mainwindow/transfer_existing.h"
#include "mainwindow/transfer_hash.h"
#include "mainwindow/transfer_progress.h"
#include "mainwindow/transfer_stop.h"
#include "mainwindow/transfer_verify.h"
#include "mainwindow/walkpane.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

struct Settings;

// Every change of the copy walk's step, as "Pasv -> Port" (debug, off by default).
Q_DECLARE_LOGGING_CATEGORY(lcWalkStep)

enum class TransferDirection { LocalToRemote, RemoteToLocal };

// --- name rules

// The extension of a name: from the last "." to the end, dot included, when no ":" or "\"
// stands after that dot; empty otherwise. "/" does not end the scan.
QString FileExtension(const QString& name);
// "TYPE I" (true) or "TYPE A" (false) for a name: DefaultMode 0 (Auto) sends ASCII for the
// extensions of asciiExtensions (compared ignoring case, ".txt" form), 1 always ASCII, any
// other value always binary.
bool IsBinaryFile(const QString& name, int defaultMode, const QStringList& asciiExtensions);
// Whether the name's extension is one of skipExtensions (ignoring case).
bool IsSkipped(const QString& name, const QStringList& skipExtensions);

// Follows the replies a server sends, piece by piece as the engine reports them received:
// `remainder` keeps an unfinished line between calls, `last` becomes the last complete final
// reply line ("226 Transfer complete"; not "226-..." nor a continuation line).
void TrackReplyLines(QString& remainder, QString& last, const QString& received);

// --- texts

// The program's title while nothing is copied.
inline constexpr char kApplicationTitle[] = "OrvaFXP";
// "OrvaFXP: <folders queued> - <files after this one>".
QString TransferTitle(int foldersQueued, int filesAfterThis);
// The clock for a number of seconds: "hh:mm:ss", the hours wrapping after 24.
QString ClockText(int seconds);

// What went wrong in one transfer, for the end message.
struct TTransferReport {
    QStringList FailedFiles;
    QStringList SkippedFolders;
    QStringList RefusedNames; // names that cannot be put into a command
    // Paths on the receiver of files whose STOR a lost session cut short.
    QStringList PartialFiles;
    // Why the transfer ended before its queues ran empty, with what was left; empty when it
    // ran to its end.
    QString EndedEarly;
    bool Empty() const {
        return FailedFiles.isEmpty() && SkippedFolders.isEmpty() && RefusedNames.isEmpty() &&
               PartialFiles.isEmpty() && EndedEarly.isEmpty();
    }
};
// How many names a report message lists of each kind before it says how many more.
inline constexpr int kReportedNames = 5;
// The end message of a transfer with failures: why it ended early, if it did, then the counts
// and the first names of each kind; empty for a report without any.
QString TransferReportText(const TTransferReport& report);

// --- the walk

class TTransfer : public QObject {
    Q_OBJECT
public:
    // The panes, the window and the work lists are the owner's and outlive the walk; clock is
    // the window's one-second TransferTimer, which the walk starts, stops and counts.
    TTransfer(TWalkPane& local, TWalkPane& remote, TWalkWindow& window, TWalkQueues& queues,
              QTimer& clock, QObject* parent = nullptr);
    ~TTransfer() override;

    // A transfer runs: from StartTransfer to FinishTransfer or the end of a pane's session.
    bool Running() const { return FStep != Step::Idle; }
    // A transfer runs, or a pane that lost its partner still waits for its last reply before
    // it goes back to its folder. Nothing else may start on either pane meanwhile.
    bool Busy() const { return Running() || FRecovering; }
    // Both panes connected and idle, neither engine busy, no walk running.
    bool CanStart();

    // Copies the selection of the direction's source pane into the other pane's folder.
    // Refused (false, nothing changes) unless CanStart and something is selected.
    bool StartTransfer(TransferDirection direction);

    // --- engine events, forwarded by the owner for the pane whose TFtp raised them
    void TransType(TWalkPane& pane);
    void PasvMode(TWalkPane& pane, const QString& pasvdata);
    void PasvPort(TWalkPane& pane);
    void TransferStarted(TWalkPane& pane);
    void PasvComplete(TWalkPane& pane);
    void PasvError(TWalkPane& pane);
    void SscnDone(TWalkPane& pane, bool accepted);
    // True when the walk took the event; otherwise the owner does what it does without a walk.
    bool DirectoryCreated(TWalkPane& pane);
    bool DirectoryChanged(TWalkPane& pane);
    // OnFeatures and OnFileSize (transfer_verify.cpp).
    void FeaturesListed(TWalkPane& pane);
    void FileSize(TWalkPane& pane, qint64 size);
    // OnHashDone (transfer_verify.cpp).
    void HashDone(TWalkPane& pane);
    // OnRestart (transfer_existing.cpp).
    void Restarted(TWalkPane& pane);
    // OnFileRenamed and OnFileDeleted (transfer_order.cpp): true when the walk took the event.
    bool FileRenamed(TWalkPane& pane);
    bool FileDeleted(TWalkPane& pane);

    // Every listing of a pane, before the hand-over decides where it goes.
    void ListingDone(TWalkPane& pane);
    // --- the listing hand-over: a source folder listed (with its entry count), or the target
    // folder listed once both servers stand in the new folder
    void SourceFolderListed(TransferDirection direction, int entryCount);
    void QueueListedFolder(TransferDirection direction);

    // Stop: the files and folders not started yet are dropped, a STOR or RETR still waiting is
    // aborted, every other reply still owed is awaited, then both servers go back to their
    // base folders as at a normal end and the source pane's log says how far the walk got. A
    // file whose STOR was aborted counts as copied when the receiver then reports it whole
    // (SIZE). A session that still owes a reply after the stop bound is dropped, with a line
    // in its pane's log, and its pane shown not connected (ResetSession).
    // False when no transfer runs or a stop is already under way.
    bool Stop();
    bool Stopping() const { return FStopping; }
    // The stop bound (kStopWaitMs); tests shorten it.
    void SetStopBoundMs(int ms) { FStopBoundMs = ms; }
    int FilesCopied() const { return FFilesCopied; }
    // For an owner's record of each file (the transfer log): which pane sends, and the size
    // the sender's listing gave a file queued from its current folder (-1 unknown).
    bool SendsFromLocal() const { return FDirection == TransferDirection::LocalToRemote; }
    qint64 ListedSizeOf(const QString& name) const;

    // The pane's session ended (ResetPaneSession). A running transfer ends; the other pane
    // goes back to its folder once its outstanding reply is in.
    void PaneSessionEnded(TWalkPane& pane);

    // --- state the tests look at
    bool Ftp1Done() const { return FDone[0]; }
    bool Ftp2Done() const { return FDone[1]; }
    int TransferSeconds() const { return FTransferSeconds; }
    const TTransferReport& LastReport() const { return FReport; }
    // A completion of one side after which the other side's final reply is awaited this long
    // before that side's command is aborted.
    void SetPartnerWaitMs(int ms) { FPartnerWaitMs = ms; }
    // A file's STOR and RETR with neither final reply this long after they went out: both are
    // aborted and the file fails (the data connection between the servers never came, or
    // stalled, and both servers wait without a time-out). The bound grows with the file:
    // base + size at the slowest rate still taken for progress; the receiver's growing size,
    // where the progress probe reports it, starts it again.
    void SetRelayBound(int baseMs, qint64 slowestBytesPerSecond) {
        FRelayBoundBaseMs = baseMs;
        FRelaySlowestRate = slowestBytesPerSecond;
    }
    // A hash reply is awaited for base + perGiB for each GiB of the file, in ms.
    void SetHashReplyTime(int baseMs, int perGiBMs) {
        FHashReplyBaseMs = baseMs;
        FHashReplyPerGiBMs = perGiBMs;
    }
    // The clock's tick (TransferTimerTimer).
    void TransferTimerTimer();

private:
    enum class Step {
        Idle,
        SenderType,
        ReceiverType,
        BothTypes, // the TYPEs a file needs, sent to both servers at once
        Pasv,
        Port,
        Relaying,
        SourceCwd,
        SourceListing,
        TargetMkd,
        TargetCwd,
        TargetListing,
        NextFile,    // a file is done; the next step runs once pending events are in
        SessionLost, // a server went away; the end of its session is awaited
        Negotiating, // the way the data link of copies over TLS is protected is being tried
        Features,    // FEAT on the servers whose features are not known yet
        Verifying,   // SIZE after both servers reported the file's end
        Restart,     // REST on both servers before a resumed file's STOR and RETR
        Renaming,    // the file stored under a temporary name gets its own, or is deleted
        AskExisting, // the user is asked what becomes of a file the receiver has already
        OwedCheck,   // a size check still owed is awaited before the copy ends or its stop goes on
    };
    // What each side's TFtp still owes the walk.
    enum class Await {
        None,
        TransType,
        PasvMode,
        PasvPort,
        Transfer,
        DirChanged,
        DirCreated,
        Listing,
        Sscn,
        Features,
        Size,
        Hash,
        Restart,
        Rename,
        Delete
    };

    // The step's one way to change, and its names (transfer_step.cpp).
    void SetStep(Step next);
    static const char* StepName(Step step);

    bool TakeAwaited(TWalkPane& pane, Await what);
    void PrepareTransfer();
    void TransferNext();
    bool EnterSourceDir(const QString& sourceDir, const QString& targetDir);
    void FileRelayDone();
    void FinishTransfer();
    void ReportEnd();

    void QueueEntry(const TListedEntry& entry, const QString& sourceFolder,
                    const QString& targetFolder);
    void SkipFolder(const QString& why);
    void FailFile(const QString& why);
    void SideDone(TWalkPane& pane, bool failed);
    void AbortSide(int side);
    void PartnerWaitExpired();
    void StartRelayBound();
    void RelayBoundExpired();
    bool SendGatedReady(TWalkPane& pane);
    void EndBecauseEngineRefused(TWalkPane& pane);
    void Recover(int side);
    // The data link over TLS (transfer_tls.cpp): tried once per transfer, in the engine's
    // order, then set up before each file's passive command and undone after the file.
    void StartPassive();
    void SendPassive(bool cpsv);
    void NegotiateRelay();
    void ApplyRelayWay();
    void UndoRelayWay();
    void SendSscnOn(TWalkPane& pane);
    bool CpsvTrialAnswered(bool gotAddress);
    bool StopTook();
    void TransferEnded(TWalkPane& pane, bool failed);
    void StartRelay();
    void SendHeldStor();
    // transfer_order.cpp
    QString StoreName(const QString& target);
    bool SettleStoreName();
    // transfer_existing.cpp
    void RememberTargetFiles();
    enum class TExistingStep { Copy, Skip, Ask };
    TExistingStep PlanExistingFile(const QString& file);
    void RenameTargetFile();
    void AskExistingFile(const QString& file);
    void AskRestart();
    // transfer_roundtrips.cpp
    void SendTypesAtOnce(bool binary);
    // transfer_progress.cpp
    bool ShowsProgress() const;
    void CountQueuedFile(const QString& listedSize);
    void CountFinishedFile(const QString& name);
    void ShowFileStart(const QString& file);
    void ShowProgressTitle(qint64 inFlight);
    void StartProbe();
    void EndProbe();
    void StartFileSamples();
    void PollProgress();
    void ProbeSized(qint64 size);
    // transfer_passive.cpp
    QString PairKey();
    TWalkPane& PassiveSide();
    TWalkPane& ActiveSide();
    void AskPassive();
    bool SwitchPassiveSide(TWalkPane& pane, const QString& command);
    // The address the active server is sent, said in the log when it is not the one given;
    // nothing when the passive reply's address is refused.
    std::optional<QString> ActiveAddress(TWalkPane& passive, const QString& address, quint16 port);
    bool ReadPassiveReply(TWalkPane& passive, const QString& pasvdata, QString& address,
                          quint16& port);
    void SendActiveAddress(TWalkPane& active, const QString& address, quint16 port);
    bool RefusedForAddressFamilies();
    bool AskFeatures();
    bool StartSizeCheck();
    bool CanOweSizeCheck() const;
    void OweSizeCheck();
    void TakeOwedSize(int side, qint64 size);
    void SettleOwedCheck(const QString& failure);
    void LoseOwedCheck(const QString& why);
    void CountOwedCheckCopied();
    void ReportNotCopied(const QString& file, const QString& why);
    void TakeFileOffQueue();
    void GoOnAfterFile();
    bool StartHashCheck();
    void CompareHashes();
    bool HashLostWith(TWalkPane& pane);
    void DropRelayedFile();
    void ContinueStop();
    bool AskStopSize();
    bool SettleStopStoreName();
    void SendStorDuringStop();
    void AbortForStop(int side);
    void EndStop();
    bool ReceiverStoredWhole() const;
    void LogStopSummary();
    void StopBoundExpired();
    void DropSession(int side);
    void ShowDropped(int side);
    void UndoRestart();
    void NoteSessionEndDuringStop(const TWalkPane& pane);

    TWalkPane& Source() {
        return FDirection == TransferDirection::LocalToRemote ? FLocal : FRemote;
    }
    TWalkPane& Target() {
        return FDirection == TransferDirection::LocalToRemote ? FRemote : FLocal;
    }
    TFtp& Sender() { return Source().FtpClient(); }
    TFtp& Receiver() { return Target().FtpClient(); }
    static int SideOf(const TWalkPane& pane) { return pane.IsLocal() ? 0 : 1; }
    TWalkPane& PaneOf(int side) { return side == 0 ? FLocal : FRemote; }
    bool IsSource(const TWalkPane& pane) const;
    bool IsBinary(const QString& name) const;
    QString SideName(const TWalkPane& pane) const;

    TWalkPane& FLocal;
    TWalkPane& FRemote;
    TWalkWindow& FWindow;
    TWalkQueues& FQueues;
    QTimer& FClock;
    QTimer FPartnerWait;
    int FPartnerWaitMs = 30000;
    QTimer FRelayBound;
    int FRelayBoundBaseMs = 120000;
    qint64 FRelaySlowestRate = 16 * 1024;
    qint64 FRelayProbedSize = -1;

    TransferDirection FDirection = TransferDirection::LocalToRemote;
    TTracedState<TTransfer, Step> FStep{Step::Idle};
    Await FAwait[2] = {Await::None, Await::None};
    bool FDone[2] = {false, false}; // Ftp1Done, Ftp2Done
    bool FAborted[2] = {false, false};
    // The receiver's STOR waits for the sender's first reply to its RETR; it has gone out; the
    // receiver answered it with success.
    bool FStorHeld = false;
    bool FStorSent = false;
    bool FStored = false;
    QString FStorName; // the name the receiver stores under, and its path there
    QString FStorPath;
    bool FFileFailed = false;
    QString FFailReason;
    int FTransferSeconds = 0;
    TTransferReport FReport;
    bool FRecovering = false;
    int FRecoveringSide = 0;
    bool FRelayKnown = false;
    int FRelayRefused = 0;
    TRelayProtection FRelayWay = TRelayProtection::Plain;
    bool FCpsvTrial = false;
    bool FRelayCleared[2] = {false, false};
    bool FSscnSent[2] = {false, false}; // "SSCN ON" asked for, not undone yet
    bool FProtectedAtStart[2] = {false, false};
    // Stop (transfer_stop.cpp): what was left when it came, the file whose STOR and RETR were
    // out or whose relay had ended, and whether that file is whole on the receiver.
    bool FStopping = false;
    int FStopBoundMs = kStopWaitMs;
    QTimer FStopBound;
    int FFilesCopied = 0;
    int FStopFilesLeft = 0;
    int FStopFoldersLeft = 0;
    QString FStopFile;
    QString FStopFinalName; // the name it is copied under
    QString FStopTarget;    // the name the receiver stores it under now
    QString FStopSummary;
    bool FStopSettled = false;
    QString FStopHeldFile; // its STOR held for the sender's first reply when Stop came
    bool FStopFileWhole = false;
    bool FStopSizeAsked = false;
    // How each side's STOR or RETR of the file in flight ended.
    enum class SideEnd { Open, Completed, Failed };
    SideEnd FSideEnd[2] = {SideEnd::Open, SideEnd::Open};
    // Verification (transfer_verify.cpp): the listed sizes of the files queued from the
    // sender's current folder, by name.
    QHash<QString, QString> FListedSizes;
    TSizeCheck FSizeCheck = TSizeCheck::None;
    qint64 FListedSize = -1;
    qint64 FSize[2] = {-1, -1};
    // A file's size check whose SIZE went out with the next file's first command: its outcome
    // comes while the next file is under way, and the copy does not end before it.
    struct TOwedCheck {
        QString File;
        TSizeCheck Kind = TSizeCheck::None;
        qint64 Listed = -1;
        qint64 Size[2] = {-1, -1};
        bool Owed[2] = {false, false};
        bool Active() const { return Owed[0] || Owed[1]; }
    };
    TOwedCheck FOwedCheck;
    bool FFinishAfterCheck = false;
    // The hash command both servers share ("" none), and each side's reply to it.
    QString FHashCommand;
    QString FHashReply[2];
    int FHashReplyBaseMs = kHashReplyBaseSeconds * 1000;
    int FHashReplyPerGiBMs = kHashReplySecondsPerGiB * 1000;
    // Which server of a pair (sender and receiver, by their logins) takes the passive side;
    // forgotten when either session ends.
    struct TPassiveMemory {
        bool SenderPassive = false;
        bool Tried = false; // the other way round was tried once
    };
    QHash<QString, TPassiveMemory> FPassiveMemory;
    TPassiveMemory& PassiveMemory();
    QString FPortCommand;
    // The receiving folder's files by name with their listed sizes, and the resume offset of
    // the file in flight (0: copied whole).
    QHash<QString, QString> FTargetSizes;
    qint64 FResumeOffset = 0;
    // The answer to the question about the file in front, and one the user kept for the rest
    // of the copy; the number of the question last asked (an answer to an older one is late).
    std::optional<TExistingReply> FExistingAnswer;
    std::optional<TExistingReply> FExistingForAll;
    QSet<QString> FRenamedTargets; // names Rename chose in the receiving folder
    quint64 FAskToken = 0;
    bool FRestAccepted[2] = {false, false};
    bool FRestPending = false; // a REST went out, its file's STOR and RETR not yet
    // Progress (transfer_progress.cpp): files and listed bytes finished of those queued so
    // far, and the receiver's own login that reports the growing file's size.
    int FFilesDone = 0;
    int FFilesTotal = 0;
    qint64 FBytesDone = 0;
    qint64 FBytesTotal = 0;
    std::unique_ptr<TFtp> FProbe;
    bool FProbeReady = false;
    bool FProbeAsking = false;
    TSpeedWindow FSpeed;
    QElapsedTimer FSampleClock;
};
