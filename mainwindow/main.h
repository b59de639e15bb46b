#pragma once
// TfrmMain: the program's one permanent window. Two panes side by side, each a session with one
// FTP server through its own TFtp: the Local pane (Ftp1, list Local) on the left and the Remote
// pane (Ftp2, list Remote) on the right. The window binds the engines' events to the panes,
// owns the settings files and the menus; the decisions live in main_logic.h.
//
// The window's work is split by concern: main.cpp (creation, closing, layout, menus, raw
// commands), main_panes.cpp (pane operations, engine events, connect and disconnect),
// main_listing.cpp (listings shown in the lists, navigation, context menus), main_compare.cpp
// (the two folders compared).

#include "engine/ftp_profile.h"
#include "engine/ftp_tls.h"
#include "mainwindow/compare.h"
#include "mainwindow/listedentry.h"
#include "mainwindow/main_commands.h"
#include "mainwindow/main_logic.h"
#include "mainwindow/mirror_job.h"
#include "mainwindow/paircheck.h"
#include "mainwindow/pairmemory.h"
#include "mainwindow/transfer.h"
#include "mainwindow/walkpane.h"
#include "transfers/queue_store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QShortcut;
class QToolBar;
class QLabel;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QStatusBar;
class TPaneLog;
class TStatusLabel;
class QToolButton;
class TFtp;
class TOrvaAboutDlg;
class TOrvaListView;
class TPathCombo;
class TPrompt;
class TPasswordVault;
class TSettingsFiles;
class TfrmSite;
class TDeleteWalk;
class TQueueSink;
class TQueueLogWriter;
class QSplitter;
class TQueueModel;
class TQueuePane;
class TQueueRunner;
class TQueueSites;
struct TQueueItem;
struct TQueueSite;
enum class TSiteConnectResult : quint8;

// The list column that shows each entry's compare mark; hidden while there are none.
inline constexpr int kCompareColumn = 3;

// One pane of the window: its controls and the state of its session.
struct PaneSession {
    bool IsLocal = true;
    PaneSession* Other = nullptr;
    TFtp* FtpClient = nullptr;
    TOrvaListView* View = nullptr;
    TPathCombo* PathCombo = nullptr;
    QLabel* HeaderPanel = nullptr;
    QToolButton* ConnectButton = nullptr;
    QToolButton* DisconnectButton = nullptr;
    QLabel* SummaryPanel = nullptr; // in the window's status bar: the folder summary when idle
    QWidget* LogPanel = nullptr;
    QWidget* Splitter = nullptr;
    QPlainTextEdit* Log = nullptr;
    QStatusBar* StatusBar = nullptr;
    TStatusLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr; // Local pane only: the transfer clock

    PaneActivity Activity = paNotConnected;
    QString PendingLogLine;
    TPaneLog* LogBuffer = nullptr; // the lines of Log, some still waiting for the memo
    // The last listing's entries as "name*size*date*owner / group*permissions " records, in
    // the list's order, made when asked: none when the listing's layout gives no properties.
    QStringList PropertyRecords() const;
    bool PropertiesListed = false;
    QString SiteName;   // LocalSiteName / RemoteSiteName
    QString HeldStatus; // a refusal shown until the pane's next action
    // A walk's end report waiting for the listing that takes the pane back to its folder, so
    // that it is the last line the log shows.
    QStringList PendingReports;
    QString EnteringLink;      // full path of the link a change of folder is entering
    QSet<QString> FolderLinks; // links entered in this session: known to lead to folders
    // The last listing's entries in the order the list shows them (kept in step with the
    // list's sorting); the walks and the properties dialog read these, not the widget.
    QList<TListedEntry> Entries;
    // Each entry's mark from the last Compare, by name; empty when the panes are not compared
    // (the marks go with the listing of either pane).
    QHash<QString, TCompareMark> CompareMarks;
    // The server's replies followed for the walks and the status bar: the unfinished line, the
    // last final one.
    QString ReplyRemainder;
    QString LastReply;
    // The pane as the walks see it.
    std::unique_ptr<TWalkPane> WalkSide;
    // Keep-alive and reconnect (main_keepalive.cpp): the NOOP timer, the last login's whole
    // profile with its site and caption, the folder to go back to, and the last reconnect.
    QTimer* KeepAlive = nullptr;
    bool LoggedIn = false;
    TConnectionProfile Profile;
    QString ProfileSite;
    QString ProfileCaption;
    QString ReturnFolder;
    bool Reconnecting = false;
    bool ReconnectPosted = false; // its Connect is posted, not made yet
    QElapsedTimer LastReconnect;
};

class TfrmMain : public QMainWindow, public TWalkWindow {
    Q_OBJECT
public:
    // prompt: answers every message, question and modal dialog (nullptr: the interactive one).
    // settingsPath and siteListPath: orvafxp.ini and the sibling client's file (empty: their
    // usual places). Runs the window's creation; the caller shows the window.
    explicit TfrmMain(TPrompt* prompt = nullptr, const QString& settingsPath = QString(),
                      const QString& siteListPath = QString(), QWidget* parent = nullptr);
    ~TfrmMain() override;

    PaneSession& LocalPane() { return FLocal; }
    PaneSession& RemotePane() { return FRemote; }
    TFtp& Ftp1() { return *FLocal.FtpClient; }
    TFtp& Ftp2() { return *FRemote.FtpClient; }
    TSettingsFiles& SettingsFiles() { return *FFiles; }
    TPrompt& Prompt() { return *FPrompt; }
    bool RecursiveDeleteEnabled() const { return FRecursiveDeleteEnabled; }
    QString LocalSiteName() const { return FLocal.SiteName; }
    QString RemoteSiteName() const { return FRemote.SiteName; }
    bool ShowLinks() const;
    bool UseSkipList() const override;

    // --- the site-to-site transfer (main_transfer.cpp)
    TTransfer& Transfer() { return *FTransfer; }
    TWalkQueues& WalkQueues() { return FQueues; }
    // A walk runs: nothing else may start on either pane.
    bool WalkRunning() const;
    // Starts a transfer of the source pane's selection into the other pane's folder (or into
    // `targetFolder`, a folder row a drop landed on): into the queue when it takes the copy
    // (QueueTakesCopies), else as a walk over the panes' own sessions, refused unless both
    // panes are connected and idle and no walk runs.
    bool StartTransfer(TransferDirection direction, const QString& targetFolder = QString());
    // "Stop" (menu item, Escape in either list, the status bar's button): ends the running
    // transfer or delete walk and pauses a running queue.
    // False when none runs.
    bool StopWalks();
    // A transfer or a delete walk runs, or the queue: what Stop ends.
    bool StoppableWalkRunning() const;
    // A transfer or a delete walk runs over the panes' own sessions: the commands that need
    // them wait. The queue's own logins leave the panes free.
    bool PaneWalkRunning() const;

    // --- the transfer queue (main_queue.cpp); all nullptr without a queue file
    TQueueModel* QueueModel() const { return FQueueModel.get(); }
    TQueuePane* QueuePane() const { return FQueuePane; }
    TQueueRunner* QueueRunner() const { return FQueueRunner.get(); }
    TQueueSites* QueueSites() const { return FQueueSites.get(); }
    // A copy goes into the queue: there is one, the preference does not send copies over the
    // panes' own connections, and both panes' sites take more than one login.
    bool QueueTakesCopies() const;
    // Queues one item per selected entry of the source pane (whole paths on both sites) into
    // the other pane's folder, or into `targetFolder`, and starts the queue. False when
    // nothing was queued.
    bool QueueSelection(TransferDirection direction, const QString& targetFolder = QString());
    bool QueueRunning() const;
    void StartQueue();
    void PauseQueue();
    // The queue's name for the pane's site: its stored site, else its typed login.
    TQueueSite QueueSiteOf(const PaneSession& pane) const;
    // The runner takes the preferences anew (after the preferences were saved).
    void ApplyQueueOptions();
    // The Stop item and button are offered exactly while a walk runs.
    void UpdateStopControls();
    QAction* StopAction() const { return mnuStop; }
    QToolButton* StopButton() const { return FStopButton; }
    // "Transfer": from the active pane to the other.
    void popTransferClick();
    // A drag from the other pane's list is accepted only while a transfer could start.
    void ListDragOver(PaneSession& pane, QObject* source, bool& accept);
    // `at`: where the drop landed, in the list's coordinates.
    void ListDragDrop(PaneSession& pane, QObject* source, QPoint at = QPoint(-1, -1));
    // The program's title, shown as the main window's title.
    void SetTitle(const QString& title) override;
    void ShowClock(const QString& text) override;
    void ShowMessage(const QString& text) override;
    const Settings& CurrentSettings() const override;
    // The copy's question about a file already there, through the prompt (existingfile.cpp).
    TExistingReply AskExisting(const TExistingQuestion& question) override;
    // Each file of the window's copy, for the transfer log when the preference is on
    // (main_transferlog.cpp).
    void FileStarting(const QString& name) override;
    void FileEnded(const QString& name, TWalkFileEnd end, const QString& why) override;
    // One whole line into the pane's log, apart from the engine's text being assembled.
    void AppendLogLine(PaneSession& pane, const QString& line);
    // A walk's end report: one whole line, highlighted.
    void AppendReportLine(PaneSession& pane, const QString& line);
    // The log areas' height without a stored one: about eight lines of the log's font.
    int DefaultLogHeight() const { return FDefaultLogHeight; }
    // The log's context menu: Copy (the selection, or the whole log without one), Select All
    // and Save Log As (the whole log into a text file chosen through the prompt).
    QMenu* LogMenu(const PaneSession& pane) const;
    // Save Log As: false when cancelled or when the file could not be written (said so).
    bool SavePaneLog(PaneSession& pane);

    // --- the mirror (main_mirror.cpp)
    // Where a mirror's copies go (not owned; nullptr: nowhere, and Mirror is not offered).
    // Whoever places the queue's model in the window binds it here, as a TQueueModelSink over
    // that model (mainwindow/mirror_queue.h).
    void SetQueueSink(TQueueSink* sink);
    // "Mirror": the active pane's folder onto the other pane's. Both trees are listed over
    // sessions of the mirror's own, logged in from the panes' connection profiles, and planned
    // under the pair's options; the plan is shown for confirmation; OK stores the options for
    // the pair, makes the plan's folders on the target, queues the copies and then runs the
    // deletions.
    void mnuMirrorClick();
    QString MirrorRefusalText();
    // The mirror being planned or deleting; nullptr when none is.
    TMirrorJob* MirrorJob() const { return FMirror.get(); }
    // Bounds of the mirror's sessions; tests shorten them.
    void SetMirrorReplyTimeoutMs(int ms) { FMirrorReplyTimeoutMs = ms; }

    // --- pane operations
    // Status panel 0 shows the code's standard text; a code outside 0 to 8 changes nothing.
    void ShowPaneStatus(PaneSession& pane, int code);
    // Status panel 0 shows any other text (engine texts, "Logging in", progress). Any text but
    // "Refreshing directory" and "Idle" ends a held text (below).
    void ShowPaneText(PaneSession& pane, const QString& text);
    // Shows a server's refusal and keeps it through the rest of the operation: "Idle" and the
    // end of the session leave it in place until the pane's next action shows its own text.
    void HoldPaneText(PaneSession& pane, const QString& text);
    QString PaneStatusPanelText(const PaneSession& pane) const;
    // Hourglass over the list, path combo disabled; the activity stays as it is.
    void MarkPaneBusy(PaneSession& pane);
    // Activity idle, "Idle", default cursor, path combo enabled, transfer clock stopped.
    void MarkPaneIdle(PaneSession& pane);
    // "Refreshing directory" and a full listing; the pane's OnListingDone follows.
    void RefreshPane(PaneSession& pane);
    // After the session ended (disconnect button or the engine's quit): not connected, list,
    // path, caption and site name emptied; a transfer the other pane sends here is ended. The
    // status text stays. Safe to run twice.
    void ResetPaneSession(PaneSession& pane);
    // Feeds engine text into the pane's log line by line (see AssembleLogLines); at most 501
    // ordinary lines are kept; the memo shows them within TPaneLog::kFlushDelayMs. Returns the
    // number of lines the text completed.
    int AppendLogText(PaneSession& pane, const QString& text);
    void ClearPaneLog(PaneSession& pane);
    // The pane's log as shown, with every line added so far.
    QString PaneLogText(PaneSession& pane);
    // The pane's list becomes the active control; its header turns aqua, the other's plain.
    void ActivatePane(PaneSession& pane);
    // The Remote pane while its list is the window's active control, else the Local pane.
    PaneSession& ActivePane();
    // Busy-marks the pane and changes its folder; a path that could not be sent as one command
    // line is refused and leaves the pane as it was.
    void ChangePaneDirectory(PaneSession& pane, const QString& path);
    // "Recursive Delete Enabled", stores Water = 1 and sets RecursiveDeleteEnabled.
    void EnableRecursiveDelete();

    // --- listings and columns
    // Shows the engine's last listing in the pane (one sort, columns fitted), rebuilds its
    // property records and hands the listing over to the operation that waits for it.
    void FillPaneFromListing(PaneSession& pane);
    // The fill for given listing lines (FillPaneFromListing passes the engine's); the benchmark
    // drives it with generated listings.
    void FillPaneFromLines(PaneSession& pane, const QStringList& lines);
    // Columns auto-sized, then fitted to the list's width (FitColumnWidths).
    void FitColumns(TOrvaListView& list);

    // --- handlers; each pair of per-pane twins (btnConnectLocalClick / btnConnectRemoteClick,
    // LocalDblClick / RemoteDblClick, ...) is one member taking the pane
    void btnConnectClick(PaneSession& pane);
    void btnDisconnectClick(PaneSession& pane);
    // A file: left to the transfers; a folder or link: changes into it.
    void ListDblClick(PaneSession& pane);
    // Backspace on an idle pane goes to the parent folder and consumes the key.
    void ListKeyPress(PaneSession& pane, QChar& key);
    // Activates the pane; a right button on a selection chooses PopupCommand, else PopupView. A
    // right button on empty space (at: in the list's coordinates) clears the selection first.
    void ListMouseDown(PaneSession& pane, Qt::MouseButton button, QPoint at);
    // Enter changes to the typed folder and consumes the key.
    void PathKeyPress(PaneSession& pane, QChar& key);
    // Fills the drop-down with the ancestors of the path text.
    void PathDropDown(PaneSession& pane);
    // A chosen ancestor is entered when the pane is idle.
    void PathClick(PaneSession& pane);
    void mnuServerClick();
    void PopupCommandPopup();
    void PopupViewPopup();
    void LocalRaw1Click();
    void RemoteRaw1Click();
    void LogSplitterPressed(PaneSession& pane);
    // While the button is held and at its release: both log areas take the height at the press
    // less y (the mouse's offset from the bar's top edge at the press), as far as both lists
    // keep a few rows.
    void LogSplitterMoved(int y);
    void LogSplitterReleased(int y);
    void About1Click();
    // main_sites.cpp: the Preferences dialog, the Site Manager, and a pane's Add Site (a typed
    // host stored as a site; the pane then names it) and Save Path (its folder into its site).
    void mnuPreferencesClick();
    void SiteManager1Click();
    void mnuAddSiteClick(PaneSession& pane);
    void mnuSavePathClick(PaneSession& pane);

    // --- the toolbar and the Commands menu (main_toolbar.cpp)
    // Enables the commands of the toolbar and the Commands menu from the panes' state; a
    // disabled one says why in its tool tip, and its key shows the reason in the active pane's
    // status bar.
    void UpdateCommands();
    // Why a command cannot run now, in the user's terms; empty when it can.
    QString TransferRefusalText(TransferDirection direction);
    QString MoveRefusalText();
    QString NewFolderRefusalText();
    QToolBar* ToolBar() const { return FToolBar; }

    // --- "Test site-to-site" (main_paircheck.cpp): a pair check over sessions of its own,
    // made from both panes' profiles, its report shown through the prompt and its finding kept
    // in the pair memory the copy reads.
    bool StartPairCheck();
    TPairCheck* RunningPairCheck() const { return FPairCheck.get(); }
    QString PairCheckRefusalText();
    const TPairMemory* PairMemory() const override { return FPairMemory.get(); }
    QStatusBar* WindowStatus() const { return FWindowStatus; }
    // --- comparing the panes' folders (main_compare.cpp)
    // "Compare": marks every entry of both panes' listings against the other pane's (compare.h)
    // with its mark's colour and text. Refused, with the reason in the status bar, unless both
    // panes are logged in and idle and no walk runs.
    void ComparePanes();
    // "Select differences": in both panes, the entries not marked "same" become the selection.
    // Refused until the panes are compared.
    void SelectDifferences();
    QString CompareRefusalText();
    QString SelectDifferencesRefusalText() const;
    // Connects the active pane to the stored site (a connected pane is switched: disconnected,
    // then connected), as the connect dialog would with the site's name chosen; then the other
    // pane becomes the active one if it has no session. False when the connection did not
    // start (the reason was shown).
    TSiteConnectResult ConnectActivePaneToSite(const QString& siteName);

    // --- the folder summary (main_listing.cpp)
    // "Sizes in Readable Units" in the Options menu.
    bool ReadableSizes() const;
    // The pane's summary panel: the listing's counts and total while the pane is idle, hidden
    // otherwise.
    void UpdateFolderSummary(PaneSession& pane);

    // --- file operations on the active pane (main_fileops.cpp); none starts while the pane or
    // its component is busy; delete, move and rename wait for every walk on either pane, new
    // folder and change folder for a running transfer
    void popNewFolderClick();
    void popChangeFolderClick();
    void popRenameClick();
    void popMoveClick();
    // With ConfirmDelete on, asks first; then deletes the selection, folders with their trees.
    void popDeleteClick();
    void popPropertiesClick();
    TDeleteWalk& DeleteWalk() { return *FDeleteWalk; }

    QMenu* PopupCommand() const { return FPopupCommand; }
    QMenu* PopupView() const { return FPopupView; }
    QTimer& TransferTimer() { return FTransferTimer; }
    // A second drop of a pane's session this soon after its reconnect began is not reconnected.
    static constexpr int kReconnectQuietMs = 30000;
    void SetReconnectQuietMs(int ms) { FReconnectQuietMs = ms; }
    // The keep-alive timers take the preference anew (after the preferences were saved).
    void RestartKeepAlives();
    // The close to come is the end of the program by a signal (a session's logout waits on
    // it): nobody is there to answer a message box, so what one would say goes to stderr.
    void MarkClosingOnSignal() { FClosingOnSignal = true; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // main.cpp
    void BuildPane(PaneSession& pane, QWidget* column, const QString& side);
    void BuildMenus();
    void BuildPopupMenus();
    void FormCreate();
    void FormClose();
    void AppOnRestore();
    void SetLogPanelHeight(int height);
    void BuildLogMenu(PaneSession& pane);
    // A whole line into the log in the given look, apart from the line being assembled.
    void AppendWholeLogLine(PaneSession& pane, const QString& line, TLogLineLook look);
    void FlushReports(PaneSession& pane);
    // main_toolbar.cpp
    void BuildToolBar();
    void BuildCommandsMenu();
    void BuildPairCheckCommand(QMenu* menu);
    void PairCheckDone();
    void BindRefusedKey(QAction* action, const std::function<QString()>& reason);
    TPaneFacts Facts(const PaneSession& pane) const;
    // main_sites.cpp
    void BindSiteCommands();
    // Asks for a command for the pane and sends it (Local: "U do 86420" enables recursive
    // delete instead); a pane without a connection sends nothing and says so.
    void RawCommand(PaneSession& pane);
    int BarOffset(const QMouseEvent* event) const;
    static int MinimumListHeight(const TOrvaListView& list);
    // main_panes.cpp
    void BindEngine(PaneSession& pane);
    void FtpInfo(PaneSession& pane, int info, const QString& addinfo);
    void FtpError(PaneSession& pane, int error, const QString& addinfo);
    void FtpLoggedIn(PaneSession& pane);
    void FtpDirectoryChanged(PaneSession& pane);
    // main_transfer.cpp
    void BuildTransfer();
    void BuildStopControls();
    void BindTransferEvents(PaneSession& pane);
    void FtpDirectoryCreated(PaneSession& pane);
    void FtpQuit(PaneSession& pane);
    // main_keepalive.cpp
    void SetUpKeepAlive(PaneSession& pane);
    void KeepAliveTick(PaneSession& pane);
    // After a login: the profile kept, the keep-alive started; true when the login was a
    // reconnect, which goes back to its folder instead of listing the first one.
    bool SessionLoggedIn(PaneSession& pane);
    // Before the pane is reset for a session the engine ended: whether it reconnects.
    bool SessionDropped(PaneSession& pane);
    void StartReconnect(PaneSession& pane);
    bool ReconnectWaiting(const PaneSession& pane) const;
    void SessionEnded(PaneSession& pane);
    // main_tls.cpp
    void FtpCertificate(PaneSession& pane, const TCertificateInfo& info,
                        TCertificateAnswer& answer);
    // main_compare.cpp
    void BuildCompareCommands();
    // Both panes' marks go: the hash, the column's texts, the colours.
    void ClearCompareMarks();
    // The pane's list shows its CompareMarks (texts, colours from the list's palette).
    void ShowCompareMarks(PaneSession& pane);
    // The shown marks' colours mixed again from the lists' palettes.
    void RetintCompareMarks();
    // main_listing.cpp
    void ListingDone(PaneSession& pane);
    void HandOverListing(PaneSession& pane, int entryCount);
    void SetActiveViewStyle(int style);
    void SortActive(int column);
    // main_queue.cpp
    void BuildQueue();
    void ShowQueueProgress();
    void QueueFinished(const QString& text);
    // A waiting or running item of the queue reads or writes one of `paths` on the pane's
    // site: says so, naming the item, and is true; the operation is then not started.
    bool QueueNeedsPaths(const PaneSession& pane, const QStringList& paths, const QString& action);
    // main_fileops.cpp
    void BuildFileOps();
    void BindFileOps(PaneSession& pane);
    // Whether an operation may start on the pane; if not, the user is told. walk: a delete,
    // move or rename, which wait for every walk on either pane.
    bool FileOpAllowed(PaneSession& pane, bool walk);
    // A transfer, delete, move or rename runs on either pane.
    bool AnyWalkRunning() const;
    bool DeleteWalkOn(const PaneSession& pane) const;
    void StartMoveStep(PaneSession& pane);
    void FtpFileRenamed(PaneSession& pane);
    // main_mirror.cpp
    void BuildMirrorCommand(QMenu* menu);
    void MirrorPlanned(bool ok);
    bool ConfirmMirror();
    void MirrorFoldersMade();
    void MirrorDeleted();
    void EndMirror();

    QString FSettingsPathArg;
    QString FSiteListPathArg;
    TPrompt* FPrompt = nullptr;
    int FReconnectQuietMs = kReconnectQuietMs;
    std::unique_ptr<TPrompt> FOwnPrompt;
    std::unique_ptr<TSettingsFiles> FFiles;
    // Where site passwords go while the preference says so.
    std::unique_ptr<TPasswordVault> FKeyring;
    PaneSession FLocal;
    PaneSession FRemote;
    bool FRecursiveDeleteEnabled = false;
    int FLogPanelStartHeight = 0;
    int FDefaultLogHeight = 65;
    QMenu* FLogMenu[2] = {}; // Local, Remote
    int FSplitterTop = 0;
    bool FSplitterDragged = false;
    bool FClosingOnSignal = false;
    QTimer FTransferTimer;
    TWalkQueues FQueues;
    // The file of the window's copy in flight, as the transfer log names it.
    QString FLogSource;
    QString FLogTarget;
    QElapsedTimer FLogClock;
    std::unique_ptr<TTransfer> FTransfer;
    std::unique_ptr<TPairMemory> FPairMemory;
    std::unique_ptr<TPairCheck> FPairCheck;
    QAction* mnuTestPair = nullptr;
    // The panes above, the queue pane below it when there is a queue file.
    QSplitter* FQueueSplitter = nullptr;
    std::unique_ptr<TQueueSites> FQueueSites;
    std::unique_ptr<TQueueModel> FQueueModel;
    TQueuePane* FQueuePane = nullptr;
    // Start was asked and neither Pause nor the end of the queue came since.
    bool FQueueStarted = false;
    // Declared after the model it runs: destroyed first.
    std::unique_ptr<TQueueRunner> FQueueRunner;
    // The mirror's copies go into the queue; the queue's finished files into the transfer log.
    std::unique_ptr<TQueueSink> FQueueModelSink;
    std::unique_ptr<TQueueLogWriter> FQueueLog;
    TOrvaAboutDlg* FAbout = nullptr;
    // Created at start and never shown: its creation reads the site list.
    TfrmSite* FHiddenSiteManager = nullptr;
    std::unique_ptr<TDeleteWalk> FDeleteWalk;
    QString FMoveTargetDir;
    TQueueSink* FQueueSink = nullptr;
    std::unique_ptr<TMirrorJob> FMirror;
    PaneSession* FMirrorSource = nullptr;
    TMirrorOptions FMirrorOptions;
    // The two sides as they were named when the mirror began.
    TQueueSite FMirrorFrom;
    TQueueSite FMirrorOnto;
    int FMirrorReplyTimeoutMs = 0;
    QAction* mnuMirror = nullptr;

    QWidget* Panel1 = nullptr; // Remote column
    QWidget* Panel2 = nullptr; // Local column
    QWidget* Panel9 = nullptr; // spacer

    QAction* mnuPreferences = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuServer = nullptr;
    QAction* SiteManager1 = nullptr;
    QAction* mnuAddLocalSite = nullptr;
    QAction* mnuAddRemoteSite = nullptr;
    QAction* mnuSaveLocalPath = nullptr;
    QAction* mnuSaveRemotePath = nullptr;
    QAction* LocalRaw1 = nullptr;
    QAction* RemoteRaw1 = nullptr;
    QAction* mnuSkipList = nullptr;
    QAction* mnuShowLinks = nullptr;
    QAction* mnuReadableSizes = nullptr;
    QAction* About1 = nullptr;

    QToolBar* FToolBar = nullptr;
    // Under both panes: each pane's folder summary, and why a command's key did nothing.
    QStatusBar* FWindowStatus = nullptr;
    // Ended first thing in the destructor: the widgets' teardown moves the focus.
    QMetaObject::Connection FFocusFollow;
    QAction* FConnectAction[2] = {};     // Local, Remote
    QAction* FDisconnectAction[2] = {};  // Local, Remote
    QAction* mnuTransfer = nullptr;      // the active pane's selection to the other pane
    QAction* mnuTransferRight = nullptr; // Local to Remote
    QAction* mnuTransferLeft = nullptr;  // Remote to Local
    QAction* mnuMove = nullptr;
    QAction* mnuDelete = nullptr;
    QAction* mnuNewFolder = nullptr;
    QAction* mnuRefresh = nullptr;
    QAction* mnuCompare = nullptr;
    QAction* mnuSelectDifferences = nullptr;
    // One per command with a key: enabled exactly while the command is not, so that its key
    // tells why.
    QList<std::pair<QAction*, QShortcut*>> FRefusedKeys;
    // The reason a key put in the status bar, and how to ask for it again: it goes once it no
    // longer holds.
    QString FShownRefusal;
    std::function<QString()> FShownRefusalReason;

    QMenu* FPopupCommand = nullptr;
    QMenu* FPopupView = nullptr;
    QAction* popTransfer = nullptr;
    QAction* mnuStop = nullptr;
    QToolButton* FStopButton = nullptr;
    QAction* popRefresh = nullptr;
    QAction* popNewFolder = nullptr;
    QAction* popChangeFolder = nullptr;
    QAction* popRefresh2 = nullptr;
    QAction* popViewStyle[4] = {};
};
