/*
 * Builds and runs the two-pane main window: each side is a PaneSession with a header, path box,
 * file list and log area, wired by lambdas to handlers that take the pane they act on. The
 * constructor creates the controls and menus first, then lets FormCreate load the settings and put
 * the stored placement and log height onto them, and FormClose writes these back at close. Menu
 * actions find their target through ActivePane when they fire, so one set of menus serves both
 * panes. The log areas of both columns share one height, and the stored value, the splitter drag
 * and the first default go through layouts that cap it to keep the list usable. Questions and
 * messages to the user go through FPrompt, whether it was passed in or made here.
 */
#include "mainwindow/main.h"

#include "components/aboutfrm.h"
#include "components/icons.h"
#include "components/orvaabt.h"
#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/deletewalk.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/mirror_queue.h"
#include "mainwindow/panelog.h"
#include "mainwindow/queue_runner.h"
#include "mainwindow/queue_sites.h"
#include "mainwindow/queuepane.h"
#include "sites/keyring.h"
#include "sites/prompt.h"
#include "sites/settings.h"
#include "transfers/queue_log.h"
#include "transfers/queue_model.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {
// Rows a list keeps however high the log areas are made.
constexpr int kMinimumListRows = 3;
// Lines a log area shows without a stored height.
constexpr int kDefaultLogLines = 8;

// FormCreate, FormClose and EnableRecursiveDelete all take the section from here, so a value
// written in one run is found under the same section in the next.
QString Setup() {
    return QString::fromLatin1(kSetupSection);
}

// The menu owns the action it returns, so a caller may drop the pointer, as is done for Move,
// Delete and Rename; such an item is then reached by its object name.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void AddSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

// A menu and the action that opens it are two objects; both get the name, so a search by name
// finds either of them, whichever type it asks for.
QMenu* AddSubMenu(QMenu* parent, const char* name, const QString& caption) {
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    return menu;
}
} // namespace

// The order of the steps matters: IsLocal and Other are set before BuildPane reads them, the panes
// exist before the menus and engines are bound to them, and FormCreate comes after the tool bar so
// that its height is counted when the stored log height is capped. Either path argument may be
// empty; FormCreate then takes the default path.
TfrmMain::TfrmMain(TPrompt* prompt, const QString& settingsPath, const QString& siteListPath,
                   QWidget* parent)
    : QMainWindow(parent), FSettingsPathArg(settingsPath), FSiteListPathArg(siteListPath),
      FPrompt(prompt) {
    // FPrompt is what the rest of the class uses; FOwnPrompt owns an object only when none was
    // passed. A prompt passed in stays the caller's and has to outlive the window, as even closing
    // may show a message through it.
    if (!FPrompt) {
        FOwnPrompt = std::make_unique<TDialogPrompt>();
        FPrompt = FOwnPrompt.get();
    }
    setObjectName(QStringLiteral("frmMain"));
    // The program's title is what the desktop shows for it; transfers show their progress in it.
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setWindowIcon(OrvaProgramIcon());

    FLocal.IsLocal = true;
    FRemote.IsLocal = false;
    FLocal.Other = &FRemote;
    FRemote.Other = &FLocal;
    FLocal.FtpClient = new TFtp(this);
    FLocal.FtpClient->setObjectName(QStringLiteral("Ftp1"));
    FRemote.FtpClient = new TFtp(this);
    FRemote.FtpClient->setObjectName(QStringLiteral("Ftp2"));

    auto* central = new QWidget(this);
    auto* columns = new TColumnsLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel9 = new QWidget(central);
    Panel9->setObjectName(QStringLiteral("Panel9"));
    // A fixed strip of 3 pixels between the two columns; it takes no part in sharing out the
    // width.
    Panel9->setFixedWidth(3);
    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    columns->addWidget(Panel2);
    columns->addWidget(Panel9);
    columns->addWidget(Panel1);
    FQueueSplitter = new QSplitter(Qt::Vertical, this);
    FQueueSplitter->setObjectName(QStringLiteral("splQueue"));
    // Without this a drag of the handle could fold the panes away to nothing.
    FQueueSplitter->setChildrenCollapsible(false);
    FQueueSplitter->addWidget(central);
    setCentralWidget(FQueueSplitter);

    // The local pane lives in Panel2, the column added first, and the remote one in Panel1: the
    // numbers run against the order of the columns.
    BuildPane(FLocal, Panel2, QStringLiteral("Local"));
    BuildPane(FRemote, Panel1, QStringLiteral("Remote"));
    BuildMenus();
    BuildPopupMenus();
    BuildTransfer();
    BindEngine(FLocal);
    BindEngine(FRemote);
    BuildFileOps();
    BuildToolBar();

    FAbout = new TOrvaAboutDlg(this);
    FAbout->setObjectName(QStringLiteral("OrvaAboutDlg1"));
    FAbout->SetProgName(QStringLiteral("OrvaFXP v0.68 beta"));
    FAbout->SetProgTitle(QStringLiteral("Site->Site Transfer Client"));
    FAbout->SetCaption(QStringLiteral("About"));

    FTransferTimer.setObjectName(QStringLiteral("TransferTimer"));
    // One tick a second once started; nothing starts it here, and FormCreate stops it explicitly.
    FTransferTimer.setInterval(1000);

    // The designed 585 x 365 leaves a list a handful of rows beside its log: a first start
    // opens larger, centred; a stored placement replaces it in FormCreate.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size is set before the move because rect() has to be the new one. On a screen of
        // 1920 x 1080 at the origin, a 1000 x 700 window has its centre at (499, 349) and the
        // screen at (959, 539), so it goes to (460, 190).
        resize(FirstStartSize(screen->availableGeometry().size()));
        move(screen->availableGeometry().center() - rect().center());
    }
    // It has to follow the first-start geometry, which serves as the default for each stored
    // placement value that is absent.
    FormCreate();
    BuildQueue();
    BindSiteCommands();
}

TfrmMain::~TfrmMain() {
    // The widgets go before this object does: focus and selection changes on the way out find
    // no commands to update, and the application's focus changes no longer reach it at all.
    disconnect(FFocusFollow);
    // Only the pointer is dropped here, nothing is deleted: code that tests FToolBar before using
    // it, as SetLogPanelHeight does, then leaves the bar alone.
    FToolBar = nullptr;
    // The runner ends its tasks' sessions while the window it reports to is whole; the pane
    // goes before the model it shows.
    if (FQueueRunner) {
        // The callbacks are emptied before the runner is destroyed, so whatever it reports while
        // ending its sessions no longer reaches a window that is being torn down.
        FQueueRunner->OnLog = nullptr;
        FQueueRunner->OnProgress = nullptr;
        FQueueRunner->OnFinished = nullptr;
        FQueueRunner->OnAskExisting = nullptr;
        FQueueRunner.reset();
    }
    delete FQueuePane;
    FQueuePane = nullptr;
}

// Fills one column from top to bottom and wires its events; called once per pane. The lambdas hold
// the pane by reference, which works because FLocal and FRemote are members and do not move. The
// side text goes into the object names, so "Local" gives "LocalPanel", "btnConnectLocal" and
// "StatusLocal".
void TfrmMain::BuildPane(PaneSession& pane, QWidget* column, const QString& side) {
    const bool local = pane.IsLocal;
    auto* layout = new TPaneColumnLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QWidget(column);
    header->setFixedHeight(26);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(1, 1, 1, 1);
    headerLayout->setSpacing(1);
    pane.HeaderPanel = new QLabel(header);
    pane.HeaderPanel->setObjectName(side + QStringLiteral("Panel"));
    pane.HeaderPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane.HeaderPanel->setAutoFillBackground(true);
    pane.HeaderPanel->setIndent(4);
    // A long caption or status text is cut; it never widens the window.
    pane.HeaderPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pane.ConnectButton = new QToolButton(header);
    pane.ConnectButton->setObjectName(QStringLiteral("btnConnect") + side);
    pane.ConnectButton->setText(QStringLiteral("><"));
    pane.ConnectButton->setToolTip(QStringLiteral("Connect"));
    pane.DisconnectButton = new QToolButton(header);
    pane.DisconnectButton->setObjectName(QStringLiteral("btnDisconnect") + side);
    pane.DisconnectButton->setText(QStringLiteral("<>"));
    pane.DisconnectButton->setToolTip(QStringLiteral("Disconnect"));
    // The stretch of 1 together with the ignored width hint gives the caption exactly what the two
    // buttons leave over, however long its text is.
    headerLayout->addWidget(pane.HeaderPanel, 1);
    headerLayout->addWidget(pane.ConnectButton);
    headerLayout->addWidget(pane.DisconnectButton);
    layout->addWidget(header);

    auto* pathRow = new QWidget(column);
    pathRow->setFixedHeight(24);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(1, 0, 1, 0);
    pane.PathCombo = new TPathCombo(pathRow);
    pane.PathCombo->setObjectName(local ? QStringLiteral("txtLocalPath")
                                        : QStringLiteral("txtRemotePath"));
    pathLayout->addWidget(pane.PathCombo);
    layout->addWidget(pathRow);

    pane.View = new TOrvaListView(column);
    pane.View->setObjectName(side);
    // The order of these calls fixes the column numbers: Name 0, Size 1, Date 2. The Arrange items
    // pass the same numbers to SortActive, so a new column belongs after them.
    pane.View->AddColumn(QStringLiteral("Name"), 100);
    pane.View->AddColumn(QStringLiteral("Size"), 75, Qt::AlignRight);
    pane.View->AddColumn(QStringLiteral("Date"), 100);
    pane.View->AddColumn(QStringLiteral("Compare"), 80);
    // The column exists from the start but stays hidden, so the list opens with three visible
    // columns.
    pane.View->SetColumnVisible(kCompareColumn, false);
    pane.View->SetSmallImages(OrvaSmallImages());
    pane.View->SetLargeImages(OrvaLargeImages());
    pane.View->SetMultiSelect(true);
    pane.View->SetAutoSort(false);
    pane.View->SetAcceptFiles(false);
    pane.View->SetViewStyle(vsDetails);
    // The drop code of the transfers tells the source list by these tags.
    pane.View->SetTag(local ? 12 : 14);
    // The layout gives the list its new size after the window's resize has been handled, so
    // the columns are fitted again when the list itself has its size.
    pane.View->installEventFilter(this);
    // A lower bound on the list is what keeps a tall log area from squeezing it out.
    pane.View->setMinimumHeight(MinimumListHeight(*pane.View));
    layout->addWidget(pane.View);

    pane.LogPanel = new QWidget(column);
    pane.LogPanel->setObjectName(local ? QStringLiteral("PanelLocalMemo")
                                       : QStringLiteral("PanelRemoteMemo"));
    auto* logLayout = new QVBoxLayout(pane.LogPanel);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(0);
    pane.Splitter = new QWidget(pane.LogPanel);
    pane.Splitter->setObjectName(side + QStringLiteral("Size"));
    pane.Splitter->setFixedHeight(4);
    pane.Splitter->setCursor(Qt::SizeVerCursor);
    pane.Splitter->installEventFilter(this);
    pane.Log = new QPlainTextEdit(pane.LogPanel);
    pane.Log->setObjectName(local ? QStringLiteral("Memo1") : QStringLiteral("Memo2"));
    pane.Log->setReadOnly(true);
    // Nobody undoes a log: its history would keep every line added and removed for ever.
    pane.Log->setUndoRedoEnabled(false);
    // A log with only a vertical scroll bar: long lines wrap instead of shifting the view sideways.
    pane.Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane.Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane.Log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The log area's height is the splitter's business; the memo takes what is left of it.
    pane.Log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // The log is read back through this buffer and not from the widget: copying without a
    // selection and saving both take LogBuffer->Text().
    pane.LogBuffer = new TPaneLog(pane.Log);
    BuildLogMenu(pane);
    pane.StatusBar = new QStatusBar(pane.LogPanel);
    pane.StatusBar->setObjectName(QStringLiteral("Status") + side);
    pane.StatusBar->setSizeGripEnabled(false);
    pane.StatusBar->setFixedHeight(20);
    pane.StatusPanel0 = new TStatusLabel(pane.StatusBar);
    pane.StatusPanel0->setObjectName(QStringLiteral("Status") + side + QStringLiteral("Panel0"));
    pane.StatusPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pane.StatusBar->addWidget(pane.StatusPanel0, 1);
    // Only the local pane gets a clock, so StatusPanel1 is assigned for that pane alone.
    if (local) {
        pane.StatusPanel1 = new TClockLabel(pane.StatusBar);
        pane.StatusPanel1->setObjectName(QStringLiteral("StatusLocalPanel1"));
        pane.StatusBar->addPermanentWidget(pane.StatusPanel1);
    }
    logLayout->addWidget(pane.Splitter);
    logLayout->addWidget(pane.Log, 1);
    logLayout->addWidget(pane.StatusBar);
    layout->addWidget(pane.LogPanel);
    // The height of eight text lines plus the frame and document margin above and below. With a
    // line spacing of 16, a frame of 1 and a margin of 4 that is 128 + 10 = 138; the 4 pixel bar
    // and the 20 pixel status bar bring the whole area to 162.
    const int logLines = kDefaultLogLines * pane.Log->fontMetrics().lineSpacing() +
                         2 * (pane.Log->frameWidth() + int(pane.Log->document()->documentMargin()));
    // Both calls of BuildPane write this member, so the remote pane's value is the one that stays;
    // FormCreate uses it when no StatusSize is stored.
    FDefaultLogHeight = pane.Splitter->height() + logLines + pane.StatusBar->height();
    layout->SetLogHeight(FDefaultLogHeight);

    connect(pane.ConnectButton, &QToolButton::clicked, this,
            [this, &pane] { btnConnectClick(pane); });
    connect(pane.DisconnectButton, &QToolButton::clicked, this,
            [this, &pane] { btnDisconnectClick(pane); });
    pane.View->OnDblClick = [this, &pane](QObject*) { ListDblClick(pane); };
    pane.View->OnKeyPress = [this, &pane](QObject*, QChar& key) { ListKeyPress(pane, key); };
    pane.View->OnMouseDown = [this, &pane](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers,
                                           int x,
                                           int y) { ListMouseDown(pane, button, QPoint(x, y)); };
    pane.PathCombo->OnDropDown = [this, &pane] { PathDropDown(pane); };
    pane.PathCombo->OnKeyPress = [this, &pane](QChar& key) { PathKeyPress(pane, key); };
    // The signal activated comes only from a choice of the user; filling the box or setting its
    // index from code does not run PathClick.
    connect(pane.PathCombo, &QComboBox::activated, this, [this, &pane] { PathClick(pane); });
}

// Keeps in members the items that other methods enable, read or connect. ShowLinks, UseSkipList
// and mnuServerClick use them without a null check, so this has to run before any of those.
void TfrmMain::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* ftp = bar->addMenu(QStringLiteral("&FXP"));
    ftp->setObjectName(QStringLiteral("mnuFTP"));
    ftp->menuAction()->setObjectName(QStringLiteral("mnuFTP"));
    mnuPreferences = AddItem(ftp, "mnuPreferences", QStringLiteral("&Preferences"));
    AddSeparator(ftp, "N5");
    mnuExit = AddItem(ftp, "mnuExit", QStringLiteral("E&xit"));
    // Leaving through close() sends a close event, so FormClose saves the placement here just as
    // for the window's own close button.
    connect(mnuExit, &QAction::triggered, this, &QWidget::close);

    mnuServer = bar->addMenu(QStringLiteral("&Server"));
    mnuServer->setObjectName(QStringLiteral("mnuServer"));
    mnuServer->menuAction()->setObjectName(QStringLiteral("mnuServer"));
    SiteManager1 = AddItem(mnuServer, "SiteManager1", QStringLiteral("Site Manager"));
    SiteManager1->setShortcut(QKeySequence(Qt::Key_F4));
    AddSeparator(mnuServer, "N6");
    mnuAddLocalSite = AddItem(mnuServer, "mnuAddLocalSite", QStringLiteral("Add Local Site"));
    mnuAddRemoteSite = AddItem(mnuServer, "mnuAddRemoteSite", QStringLiteral("Add Remote Site"));
    AddSeparator(mnuServer, "N7");
    mnuSaveLocalPath = AddItem(mnuServer, "mnuSaveLocalPath", QStringLiteral("Save Local Path"));
    mnuSaveRemotePath = AddItem(mnuServer, "mnuSaveRemotePath", QStringLiteral("Save Remote Path"));
    // The items' enabled state is worked out anew at each opening, so nothing has to update the
    // menu when a site or a path changes.
    connect(mnuServer, &QMenu::aboutToShow, this, &TfrmMain::mnuServerClick);

    QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    tools->menuAction()->setObjectName(QStringLiteral("mnuTools"));
    LocalRaw1 = AddItem(tools, "LocalRaw1", QStringLiteral("Local Raw"));
    RemoteRaw1 = AddItem(tools, "RemoteRaw1", QStringLiteral("Remote Raw"));
    connect(LocalRaw1, &QAction::triggered, this, &TfrmMain::LocalRaw1Click);
    connect(RemoteRaw1, &QAction::triggered, this, &TfrmMain::RemoteRaw1Click);

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("Options1"));
    options->menuAction()->setObjectName(QStringLiteral("Options1"));
    // Checkable actions toggle their own mark; nothing else happens until they are read.
    mnuSkipList = AddItem(options, "mnuSkipList", QStringLiteral("Use Skip List"));
    mnuSkipList->setCheckable(true);
    mnuSkipList->setChecked(true);
    mnuShowLinks = AddItem(options, "mnuShowLinks", QStringLiteral("Show Links"));
    mnuShowLinks->setCheckable(true);
    mnuShowLinks->setChecked(true);
    // A view choice of this program: the folder summaries in KiB and MiB instead of bytes.
    mnuReadableSizes =
        AddItem(options, "mnuReadableSizes", QStringLiteral("Sizes in Readable Units"));
    mnuReadableSizes->setCheckable(true);
    // Toggled fires when code sets the mark as well as when the user clicks, where triggered would
    // miss the first; both summaries therefore follow the mark however it changes.
    connect(mnuReadableSizes, &QAction::toggled, this, [this] {
        UpdateFolderSummary(FLocal);
        UpdateFolderSummary(FRemote);
    });

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->menuAction()->setObjectName(QStringLiteral("Help1"));
    About1 = AddItem(help, "About1", QStringLiteral("&About"));
    connect(About1, &QAction::triggered, this, &TfrmMain::About1Click);
}

// Builds two menus shared by both panes: one with commands for entries, one for the view of the
// list. Needs the lists of both panes, since it ends by attaching the menus to them.
void TfrmMain::BuildPopupMenus() {
    FPopupCommand = new QMenu(this);
    FPopupCommand->setObjectName(QStringLiteral("PopupCommand"));
    // Transfer, Move, Delete, Rename and Properties start the walks and dialogs that come with
    // the transfer engine and the file operations; until then they are in place and idle.
    popTransfer = AddItem(FPopupCommand, "popTransfer", QStringLiteral("Transfer"));
    AddSeparator(FPopupCommand, "N1");
    AddItem(FPopupCommand, "popMove", QStringLiteral("&Move"));
    AddItem(FPopupCommand, "popDelete", QStringLiteral("Delete"));
    AddItem(FPopupCommand, "popRename", QStringLiteral("Rename"));
    AddItem(FPopupCommand, "popProperties", QStringLiteral("Properties"));
    AddSeparator(FPopupCommand, "N2");
    QAction* invert = AddItem(FPopupCommand, "popInvert", QStringLiteral("Invert Selection"));
    AddSeparator(FPopupCommand, "N3");
    popRefresh = AddItem(FPopupCommand, "popRefresh", QStringLiteral("Refresh"));
    connect(FPopupCommand, &QMenu::aboutToShow, this, &TfrmMain::PopupCommandPopup);
    // ActivePane is asked when the item is clicked, not when the menu is built, so the same item
    // serves whichever pane is active then.
    connect(invert, &QAction::triggered, this, [this] { ActivePane().View->InvertSelection(); });

    FPopupView = new QMenu(this);
    FPopupView->setObjectName(QStringLiteral("PopupView"));
    QMenu* view = AddSubMenu(FPopupView, "popView", QStringLiteral("View"));
    // The position in this array is the number handed to SetActiveViewStyle and the index in
    // popViewStyle, so names, captions and styles must keep the same order: 0 is Large Icons, 3 is
    // Details.
    const char* styleNames[4] = {"popLargeIcons", "popSmallIcons", "popList", "popDetails"};
    const QString styleCaptions[4] = {QStringLiteral("Large Icons"), QStringLiteral("Small Icons"),
                                      QStringLiteral("List"), QStringLiteral("Details")};
    for (int style = 0; style < 4; ++style) {
        popViewStyle[style] = AddItem(view, styleNames[style], styleCaptions[style]);
        popViewStyle[style]->setCheckable(true);
        // The style is captured by value: the loop variable is gone long before an item is
        // clicked.
        connect(popViewStyle[style], &QAction::triggered, this,
                [this, style] { SetActiveViewStyle(style); });
    }
    AddSeparator(FPopupView, "N11");
    QMenu* arrange = AddSubMenu(FPopupView, "popArrangeIcons", QStringLiteral("Arranage Icons"));
    connect(AddItem(arrange, "byName1", QStringLiteral("by Name")), &QAction::triggered, this,
            [this] { SortActive(0); });
    connect(AddItem(arrange, "bySize1", QStringLiteral("by Size")), &QAction::triggered, this,
            [this] { SortActive(1); });
    connect(AddItem(arrange, "byDate1", QStringLiteral("by Date")), &QAction::triggered, this,
            [this] { SortActive(2); });
    connect(AddItem(FPopupView, "popLineUpIcons", QStringLiteral("Line up Icons")),
            &QAction::triggered, this, [this] { ActivePane().View->LineUpIcons(); });
    AddSeparator(FPopupView, "N10");
    connect(AddItem(FPopupView, "popSelectAll", QStringLiteral("Select All")), &QAction::triggered,
            this, [this] { ActivePane().View->SelectAll(); });
    AddSeparator(FPopupView, "N9");
    // New Folder and Change Folder come with the file operations (see PopupCommand above).
    popNewFolder = AddItem(FPopupView, "popNewFolder", QStringLiteral("&New Folder"));
    popChangeFolder = AddItem(FPopupView, "popChangeFolder", QStringLiteral("Change Folder"));
    AddSeparator(FPopupView, "N4");
    popRefresh2 = AddItem(FPopupView, "popRefresh2", QStringLiteral("Refresh"));
    connect(FPopupView, &QMenu::aboutToShow, this, &TfrmMain::PopupViewPopup);

    // Shared by the Refresh items of both menus; each connection keeps its own copy, so the local
    // name may go out of scope. While a walk is running the click does nothing, and the held
    // status stays as it is.
    const auto popRefreshClick = [this] {
        if (!WalkRunning()) {
            // A refresh asked for is an action of its own: a refusal shown before it goes.
            PaneSession& pane = ActivePane();
            pane.HeldStatus.clear();
            RefreshPane(pane);
        }
    };
    connect(popRefresh, &QAction::triggered, this, popRefreshClick);
    connect(popRefresh2, &QAction::triggered, this, popRefreshClick);

    // At the start only the local list has a menu; the remote one has none until something else
    // sets it.
    FLocal.View->SetPopupMenu(FPopupCommand);
    FRemote.View->SetPopupMenu(nullptr);
}

// Opens the settings and brings the window to its unconnected starting state. It runs after the
// controls are built because it sets the log height, the pane texts and the enabled states on
// them.
void TfrmMain::FormCreate() {
    FLocal.PropertiesListed = false;
    FRemote.PropertiesListed = false;
    FFiles = std::make_unique<TSettingsFiles>(
        FSettingsPathArg.isEmpty() ? DefaultSettingsPath() : FSettingsPathArg,
        FSiteListPathArg.isEmpty() ? DefaultSiteListPath() : FSiteListPathArg);
    FKeyring = std::make_unique<TDesktopKeyring>();
    // The vault is handed over before the site list is read at the end of this method. Only a
    // plain pointer is passed; FKeyring keeps the ownership.
    FFiles->SetPasswordVault(FKeyring.get());
    // The path is derived from that of the settings file, so a settings path given on construction
    // moves the pair memory along with it.
    FPairMemory = std::make_unique<TPairMemory>(PairMemoryPath(FFiles->SettingsFile().Path()));
    TIniFile& ini = FFiles->SettingsFile();
    // Off unless the key was stored; EnableRecursiveDelete is what writes it.
    FRecursiveDeleteEnabled = ini.ReadBool(Setup(), QStringLiteral("Water"), false);
    const int state = ini.ReadInteger(Setup(), QStringLiteral("WindowState"), 0);
    const int logHeight = ini.ReadInteger(Setup(), QStringLiteral("StatusSize"), FDefaultLogHeight);
    // A missing WindowState reads as 0 and leaves the first-start size and position alone.
    // Otherwise each value is read on its own, so a file that holds only Width changes the width
    // and keeps the other three.
    if (state != 0) {
        QRect placement = geometry();
        const int top = ini.ReadInteger(Setup(), QStringLiteral("Top"), y());
        const int left = ini.ReadInteger(Setup(), QStringLiteral("Left"), x());
        const int width = ini.ReadInteger(Setup(), QStringLiteral("Width"), placement.width());
        const int height = ini.ReadInteger(Setup(), QStringLiteral("Height"), placement.height());
        move(left, top);
        resize(width, height);
        // The placement is applied before the state, so the window has a normal geometry to go
        // back to when it opens in another state. An empty result leaves the state as it is.
        if (const std::optional<Qt::WindowState> shown = StartWindowState(state))
            setWindowState(*shown);
    }
    // After the placement: a stored height is clamped to the window it opens in.
    SetLogPanelHeight(logHeight);
    FLocal.Activity = paNotConnected;
    FRemote.Activity = paNotConnected;
    FTransferTimer.stop();
    ShowPaneStatus(FLocal, psNotConnected);
    ShowPaneStatus(FRemote, psNotConnected);
    // Nothing is connected yet, so there is nothing to disconnect and no folder to change to; the
    // connect buttons stay enabled.
    for (PaneSession* pane : {&FLocal, &FRemote}) {
        pane->DisconnectButton->setEnabled(false);
        pane->PathCombo->setEnabled(false);
    }
    ActivatePane(FLocal);
    // Counted from the list, so that the first site added becomes the next entry, not s1.
    FFiles->ReadSiteList();
}

// The settings are saved first, while the window still has the state, size and active flag that
// FormClose reads. The result of the save does not hold up the close.
void TfrmMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

// Stores what FormCreate reads back. A failed write is reported, on stderr when a signal closes
// the program and nobody may be there to answer a dialog, and otherwise through the prompt.
void TfrmMain::FormClose() {
    TIniFile& ini = FFiles->SettingsFile();
    const Qt::WindowStates states = windowState();
    const bool minimized = states & Qt::WindowMinimized;
    const bool maximized = states & Qt::WindowMaximized;
    try {
        TIniBatch batch(ini); // one save, so one sync of the disk
        // A minimized or maximized window does not have the geometry worth restoring; the four
        // values of an earlier normal close then stay in the file.
        if (!minimized && !maximized) {
            ini.WriteInteger(Setup(), QStringLiteral("Top"), y());
            ini.WriteInteger(Setup(), QStringLiteral("Left"), x());
            ini.WriteInteger(Setup(), QStringLiteral("Width"), width());
            ini.WriteInteger(Setup(), QStringLiteral("Height"), height());
        }
        ini.WriteInteger(Setup(), QStringLiteral("WindowState"),
                         SavedWindowState(minimized, maximized, isActiveWindow()));
        // One pane's height is enough, since SetLogPanelHeight gives both columns the same one.
        ini.WriteInteger(Setup(), QStringLiteral("StatusSize"), FLocal.LogPanel->height());
        // The commit stands inside the try so that a failure to write the file ends in the handler
        // below. An exception from a line above skips it.
        batch.Commit();
    } catch (const EIniWriteError& e) {
        // The window closes all the same; the user learns that its placement was not kept.
        if (FClosingOnSignal)
            std::fprintf(stderr, "orvafxp: %s\n", qPrintable(e.Message()));
        else
            FPrompt->ShowMessage(this, e.Message());
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FitColumns(*FLocal.View);
    FitColumns(*FRemote.View);
}

// The base class handles the event first, then two kinds of change are picked out. The tinting is
// queued, so it runs from the event loop after the current change has been passed on.
void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The marks' colours are mixed from the lists' palettes, which take a new theme after the
    // window has heard of it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        QMetaObject::invokeMethod(this, &TfrmMain::RetintCompareMarks, Qt::QueuedConnection);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only the step out of the minimized state counts: going from normal to maximized has no
        // minimized flag in the old state and is passed over.
        if ((change->oldState() & Qt::WindowMinimized) && !(windowState() & Qt::WindowMinimized))
            AppOnRestore();
    }
}

// The buffers are flushed before the scrolling, so that the cursor is brought into view in the
// text as it stands after the flush.
void TfrmMain::AppOnRestore() {
    FLocal.LogBuffer->Flush();
    FRemote.LogBuffer->Flush();
    FLocal.Log->ensureCursorVisible();
    FRemote.Log->ensureCursorVisible();
}

// Watches the lists and log splitters that BuildPane registered. A list's resize is only observed
// and goes on to the list; the mouse events of a splitter end here, as true tells Qt that they are
// handled.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    for (PaneSession* pane : {&FLocal, &FRemote}) {
        if (watched == pane->View && event->type() == QEvent::Resize) {
            FitColumns(*pane->View);
        } else if (watched == pane->Splitter) {
            // The splitter gets every kind of event: only a mouse event is read as one.
            switch (event->type()) {
            case QEvent::MouseButtonPress:
                LogSplitterPressed(*pane);
                return true;
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                // During a move the event's button() is empty, so the held buttons are read from
                // buttons(). The flag makes sure a start height and a bar position were recorded
                // by a press first.
                if (FSplitterDragged && (mouse->buttons() & Qt::LeftButton))
                    LogSplitterMoved(BarOffset(mouse));
                return true;
            }
            case QEvent::MouseButtonRelease:
                LogSplitterReleased(BarOffset(static_cast<QMouseEvent*>(event)));
                return true;
            default:
                break;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Records the two reference values of a drag, the log area's height and the bar's top on the
// screen, which stay fixed until the next press.
void TfrmMain::LogSplitterPressed(PaneSession& pane) {
    FLogPanelStartHeight = pane.LogPanel->height();
    // The bar moves with the drag; offsets are measured from where its top was at the press.
    FSplitterTop = pane.Splitter->mapToGlobal(QPoint(0, 0)).y();
    FSplitterDragged = true;
}

// Up is negative, so a drag upwards makes the log area higher: from 160 with an offset of -30 it
// becomes 190. Counting from the height at the press, not the current one, keeps a drag beyond the
// limit from adding up; on the way back the bar meets the mouse again.
void TfrmMain::LogSplitterMoved(int y) {
    SetLogPanelHeight(FLogPanelStartHeight - y);
}

// Applies the final position too, since the last move event may have come from a little before it,
// then ends the drag.
void TfrmMain::LogSplitterReleased(int y) {
    SetLogPanelHeight(FLogPanelStartHeight - y);
    FSplitterDragged = false;
}

// Global coordinates are needed because the bar itself moves under the mouse, which would shift
// positions relative to it. With the bar's top at 500 when pressed and the mouse now at 470, the
// offset is -30.
int TfrmMain::BarOffset(const QMouseEvent* event) const {
    return int(event->globalPosition().y()) - FSplitterTop;
}

// Height of the header, kMinimumListRows rows and the frame, with 2 pixels to spare. A row is the
// taller of text and icon plus 6: for a header of 24, text and icons of 16 and a frame of 1, that
// is 24 + 3 * 22 + 2 + 2 = 94.
int TfrmMain::MinimumListHeight(const TOrvaListView& list) {
    const QTreeView* view = list.DetailsView();
    const int row = std::max(view->fontMetrics().height(), view->iconSize().height()) + 6;
    return view->header()->sizeHint().height() + kMinimumListRows * row + 2 * view->frameWidth() +
           2;
}

// The one way by which the log height of both columns changes, so they stay equal. It only caps
// the height from above here; the value may come from the settings file or from a drag.
void TfrmMain::SetLogPanelHeight(int logHeight) {
    // Both columns have the same height; before the window is shown its central area is the
    // window's height less the menu bar.
    const int bars = (FToolBar ? FToolBar->sizeHint().height() : 0) +
                     (FWindowStatus ? FWindowStatus->sizeHint().height() : 0);
    // Before the first show Panel1 has no laid-out height yet, so it is estimated: a window of 700
    // with a menu bar of 22 and bars of 50 gives 628. Bars not created yet count as 0.
    const int column =
        isVisible() ? Panel1->height() : height() - menuBar()->sizeHint().height() - bars;
    // The cast holds because BuildPane gives both Panel1 and Panel2 a TPaneColumnLayout; replacing
    // that layout means changing this method as well. The limit of one column serves for both.
    auto& column1 = static_cast<TPaneColumnLayout&>(*Panel1->layout());
    logHeight = std::min(logHeight, column1.MaximumLogHeight(column));
    for (QWidget* panel : {Panel1, Panel2})
        static_cast<TPaneColumnLayout*>(panel->layout())->SetLogHeight(logHeight);
    // Applied now, so that a drag shows at once and a close reads the new height.
    for (QWidget* panel : {Panel1, Panel2}) {
        // A hidden panel is left out; its layout takes up the stored height when the panel is
        // shown and gets its size.
        if (panel->isVisible())
            panel->layout()->setGeometry(panel->rect());
    }
}

// Builds the log's own context menu. The lambdas read pane.Log and pane.LogBuffer only when an
// item is clicked, and the menu is a child of the log and goes with it.
void TfrmMain::BuildLogMenu(PaneSession& pane) {
    auto* menu = new QMenu(pane.Log);
    menu->setObjectName(pane.IsLocal ? QStringLiteral("popLocalLog")
                                     : QStringLiteral("popRemoteLog"));
    QAction* copy = menu->addAction(QStringLiteral("&Copy"));
    copy->setObjectName(pane.IsLocal ? QStringLiteral("popLocalLogCopy")
                                     : QStringLiteral("popRemoteLogCopy"));
    QAction* all = menu->addAction(QStringLiteral("Select &All"));
    all->setObjectName(pane.IsLocal ? QStringLiteral("popLocalLogSelectAll")
                                    : QStringLiteral("popRemoteLogSelectAll"));
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("&Save Log As…"));
    save->setObjectName(pane.IsLocal ? QStringLiteral("popLocalLogSave")
                                     : QStringLiteral("popRemoteLogSave"));
    connect(copy, &QAction::triggered, this, [&pane] {
        // Without a selection the whole log is copied, taken from the buffer. Qt marks paragraph
        // ends in selected text with U+2029, which other programs would not show as a new line.
        const QString selected = pane.Log->textCursor().selectedText();
        // The selection's paragraph separators become line ends on the clipboard.
        QGuiApplication::clipboard()->setText(
            selected.isEmpty()
                ? pane.LogBuffer->Text()
                : QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    });
    connect(all, &QAction::triggered, pane.Log, &QPlainTextEdit::selectAll);
    connect(save, &QAction::triggered, this, [this, &pane] { SavePaneLog(pane); });
    // This policy turns off the editor's built-in menu and emits the signal connected below
    // instead; without it the menu built here would never open.
    pane.Log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane.Log, &QWidget::customContextMenuRequested, this,
            [&pane, menu](QPoint at) { menu->popup(pane.Log->mapToGlobal(at)); });
    // Slot 0 is the local pane's and slot 1 the remote one's, the same rule LogMenu uses to look
    // them up.
    FLogMenu[pane.IsLocal ? 0 : 1] = menu;
}

QMenu* TfrmMain::LogMenu(const PaneSession& pane) const {
    return FLogMenu[pane.IsLocal ? 0 : 1];
}

// Returns true only when the file is completely written. A cancelled file dialog gives false
// without a message, a failed write gives false after one.
bool TfrmMain::SavePaneLog(PaneSession& pane) {
    QString path;
    if (!FPrompt->SaveFileName(this, QStringLiteral("Text file (*.txt)|*.txt"), path))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure part way
    // leaves an existing file of that name as it was.
    QSaveFile file(path);
    QByteArray text = pane.LogBuffer->Text().toUtf8();
    // The last line gets its line end too, while an empty log stays an empty file and not one
    // blank line.
    if (!text.isEmpty())
        text += '\n';
    // The checks run from left to right and stop at the first failure: nothing is written to a
    // file that did not open, and a short write is never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        FPrompt->ShowMessage(this, QStringLiteral("Unable to write to %1").arg(path));
        return false;
    }
    return true;
}

// The mark in the menu is the only place this choice is held, so a caller gets its state at the
// moment of asking.
bool TfrmMain::ShowLinks() const {
    return mnuShowLinks->isChecked();
}
bool TfrmMain::UseSkipList() const {
    return mnuSkipList->isChecked();
}

// The decision is left to ServerMenuRule, which gets the site names and the header texts of both
// panes; this method only carries its four answers over to the items.
void TfrmMain::mnuServerClick() {
    const TServerMenuState s = ServerMenuRule(FLocal.SiteName, FLocal.HeaderPanel->text(),
                                              FRemote.SiteName, FRemote.HeaderPanel->text());
    mnuAddLocalSite->setEnabled(s.AddLocalSite);
    mnuAddRemoteSite->setEnabled(s.AddRemoteSite);
    mnuSaveLocalPath->setEnabled(s.SaveLocalPath);
    mnuSaveRemotePath->setEnabled(s.SaveRemotePath);
    SiteManager1->setEnabled(true);
}

void TfrmMain::LocalRaw1Click() {
    RawCommand(FLocal);
}

void TfrmMain::RemoteRaw1Click() {
    RawCommand(FRemote);
}

// Asks for one line and sends it to the pane's server. The checks come in a fixed order: a
// cancelled query ends it silently, then the local pane's special text is looked for, then the
// connection is tested.
void TfrmMain::RawCommand(PaneSession& pane) {
    QString command;
    const QString title = pane.IsLocal ? QStringLiteral("Raw Command for the Local pane")
                                       : QStringLiteral("Raw Command for the Remote pane");
    if (!FPrompt->InputQuery(this, title, QStringLiteral("Enter Command"), command))
        return;
    // The comparison is exact, including case and blanks, and applies to the local pane alone;
    // typed for the remote pane the same text is an ordinary command. Standing before the
    // connection test, it works while not connected, and the text is not sent.
    if (pane.IsLocal && command == QLatin1String("U do 86420")) {
        EnableRecursiveDelete();
        return;
    }
    // Without a connection the engine would log the line as sent and then time out.
    if (!pane.FtpClient->Connected()) {
        ShowPaneText(pane, QStringLiteral("Not connected: command not sent"));
        return;
    }
    pane.FtpClient->Quote(command);
}

// Turns recursive delete on for this run and stores it for later ones. The member is set after the
// try block, so a failed write costs only the stored setting: the user sees the error and the
// option still holds until the program ends.
void TfrmMain::EnableRecursiveDelete() {
    FPrompt->ShowMessage(this, QStringLiteral("Recursive Delete Enabled"));
    try {
        FFiles->SettingsFile().WriteBool(Setup(), QStringLiteral("Water"), true);
    } catch (const EIniWriteError& e) {
        FPrompt->ShowMessage(this, e.Message());
    }
    FRecursiveDeleteEnabled = true;
}

void TfrmMain::About1Click() {
    // A new form is built at each opening and freed when this method returns, so RunModal has to
    // last until the box is closed.
    std::unique_ptr<TfrmAbout> box(FAbout->BuildForm());
    FPrompt->RunModal(*box);
}
