#pragma once
// TfrmMain: the program's one permanent window. Two panes side by side, each a session with one
// FTP server through its own TFtp: the Local pane (Ftp1, list Local) on the left and the Remote
// pane (Ftp2, list Remote) on the right. The window binds the engines' events to the panes,
// owns the settings files and the menus; the decisions live in main_logic.h.
//
// The window's work is split by concern: main.cpp (creation, closing, layout, menus, raw
// commands), main_panes.cpp (pane operations, engine events, connect and disconnect),
// main_listing.cpp (listings shown in the lists, navigation, context menus).

#include "mainwindow/main_logic.h"

#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QToolButton;
class TFtp;
class TOrvaAboutDlg;
class TOrvaListView;
class TPathCombo;
class TPrompt;
class TSettingsFiles;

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
    QWidget* LogPanel = nullptr;
    QWidget* Splitter = nullptr;
    QPlainTextEdit* Log = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr; // Local pane only: the transfer clock

    PaneActivity Activity = paNotConnected;
    QString PendingLogLine;
    int LogLineCount = 0; // lines in Log, kept here since an empty line leaves no trace
    QStringList PropertyRecords;
    QString SiteName; // LocalSiteName / RemoteSiteName
};

class TfrmMain : public QMainWindow {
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
    bool UseSkipList() const;

    // --- pane operations
    void ShowPaneStatus(PaneSession& pane, int code);
    void ShowPaneText(PaneSession& pane, const QString& text);
    QString PaneStatusPanelText(const PaneSession& pane) const;
    void MarkPaneBusy(PaneSession& pane);
    void MarkPaneIdle(PaneSession& pane);
    void RefreshPane(PaneSession& pane);
    void ResetPaneSession(PaneSession& pane);
    void AppendLogText(PaneSession& pane, const QString& text);
    void ClearPaneLog(PaneSession& pane);
    void ActivatePane(PaneSession& pane);
    PaneSession& ActivePane();
    // Busy-marks the pane and changes its folder; a path that could not be sent as one command
    // line is refused and leaves the pane as it was.
    void ChangePaneDirectory(PaneSession& pane, const QString& path);
    void EnableRecursiveDelete();

    // --- listings and columns
    void FillPaneFromListing(PaneSession& pane);
    // The fill for given listing lines (FillPaneFromListing passes the engine's); the benchmark
    // drives it with generated listings.
    void FillPaneFromLines(PaneSession& pane, const QStringList& lines);
    void FitColumns(TOrvaListView& list);

    // --- handlers of the controls (also what the tests call)
    void btnConnectClick(PaneSession& pane);
    void btnDisconnectClick(PaneSession& pane);
    void ListDblClick(PaneSession& pane);
    void ListKeyPress(PaneSession& pane, QChar& key);
    void ListMouseDown(PaneSession& pane, Qt::MouseButton button);
    void PathKeyPress(PaneSession& pane, QChar& key);
    void PathDropDown(PaneSession& pane);
    void PathClick(PaneSession& pane);
    void mnuServerClick();
    void PopupCommandPopup();
    void PopupViewPopup();
    void LocalRaw1Click();
    void RemoteRaw1Click();
    void LogSplitterPressed(PaneSession& pane);
    void LogSplitterReleased(int y);
    void About1Click();

    QMenu* PopupCommand() const { return FPopupCommand; }
    QMenu* PopupView() const { return FPopupView; }
    QTimer& TransferTimer() { return FTransferTimer; }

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
    // main_panes.cpp
    void BindEngine(PaneSession& pane);
    void FtpInfo(PaneSession& pane, int info, const QString& addinfo);
    void FtpError(PaneSession& pane, int error, const QString& addinfo);
    void FtpLoggedIn(PaneSession& pane);
    void FtpDirectoryChanged(PaneSession& pane);
    void FtpQuit(PaneSession& pane);
    // main_listing.cpp
    void ListingDone(PaneSession& pane);
    void HandOverListing(PaneSession& pane, int entryCount);
    void SetActiveViewStyle(int style);
    void SortActive(int column);

    QString FSettingsPathArg;
    QString FSiteListPathArg;
    TPrompt* FPrompt = nullptr;
    std::unique_ptr<TPrompt> FOwnPrompt;
    std::unique_ptr<TSettingsFiles> FFiles;
    PaneSession FLocal;
    PaneSession FRemote;
    bool FRecursiveDeleteEnabled = false;
    int FLogPanelStartHeight = 0;
    QTimer FTransferTimer;
    TOrvaAboutDlg* FAbout = nullptr;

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
    QAction* About1 = nullptr;

    QMenu* FPopupCommand = nullptr;
    QMenu* FPopupView = nullptr;
    QAction* popTransfer = nullptr;
    QAction* popRefresh = nullptr;
    QAction* popNewFolder = nullptr;
    QAction* popChangeFolder = nullptr;
    QAction* popRefresh2 = nullptr;
    QAction* popViewStyle[4] = {};
};
