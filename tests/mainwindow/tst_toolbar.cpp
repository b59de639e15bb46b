// The window in daily use, driven with keys and clicks against two real server programs: the
// toolbar and the keys the menus show, the reasons a greyed command gives (tool tip and status
// bar), the log's colours, end reports, Copy and Save, and the folder summary.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/panelog.h"
#include "panefixture.h"
#include "sites/settings.h"
#include "tests/support/ftpservers.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace {

constexpr int kWaitMs = 20000;

QString Captions(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* a : actions)
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names.join(' ');
}

// The colour the memo writes the last line holding `text` in.
std::optional<QColor> LineColour(const PaneSession& pane, const QString& text) {
    pane.LogBuffer->Flush();
    for (QTextBlock b = pane.Log->document()->lastBlock(); b.isValid(); b = b.previous())
        if (b.text().contains(text))
            return b.begin().fragment().charFormat().foreground().color();
    return std::nullopt;
}

int LineIndex(PaneSession& pane, const QString& text) {
    const QStringList lines = pane.LogBuffer->Text().split('\n');
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines.at(i).contains(text))
            return i;
    return -1;
}

} // namespace

class TestToolBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void toolBarAndMenusShowTheKeys();
    void greyedCommandsSayWhy_data();
    void greyedCommandsSayWhy();
    void keysRunTheCommands();
    void newFolderKeyDuringARefreshSaysWhy();
    void logColoursAndEndReports();
    void logCopyAndSave();
    void folderSummaryWhenIdle();

private:
    void ConnectBoth();
    void Reactivate();
    bool WaitIdle(const PaneSession& pane) { return WaitPaneIdle(pane, kWaitMs); }
    QWidget* ToolButton(const char* action) {
        return Window->ToolBar()->widgetForAction(Window->findChild<QAction*>(action));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }

    RealFtpServer Py; // the left pane
    RealFtpServer Vs; // the right pane
    std::unique_ptr<QTemporaryDir> Dir;
    TScriptedPrompt Prompt;
    std::unique_ptr<TfrmMain> Window;
};

void TestToolBar::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ORVA_REQUIRE_SERVER(Py, FtpServerKind::Pyftpdlib, "127.0.0.173");
    ORVA_REQUIRE_SERVER(Vs, FtpServerKind::Vsftpd, "127.0.0.174");
}

void TestToolBar::init() {
    // Each test starts from the same two trees.
    for (RealFtpServer* server : {&Py, &Vs}) {
        for (const char* file : {"a.txt", "b.txt", "new.txt"})
            QFile::remove(server->FilePath(file));
        for (const char* folder : {"docs", "made"})
            QDir(server->FilePath(folder)).removeRecursively();
    }
    QVERIFY(Py.WriteFile("a.txt", QByteArray(1000, 'a')) &&
            Py.WriteFile("b.txt", QByteArray(536, 'b')) && Py.MakeDir("docs"));
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Prompt = TScriptedPrompt();
    Window = ShowMainWindow(Prompt, *Dir, {1000, 640});
    Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Window.get()));
}

void TestToolBar::cleanup() {
    Window.reset();
    Dir.reset();
}

void TestToolBar::ConnectBoth() {
    ConnectOnce(Prompt, Window->LocalPane(), TypedLogin(Py));
    QVERIFY(WaitIdle(Window->LocalPane()));
    ConnectOnce(Prompt, Window->RemotePane(), TypedLogin(Vs));
    QVERIFY(WaitIdle(Window->RemotePane()));
    Reactivate();
}

void TestToolBar::Reactivate() {
    // The connect dialog was the active window; keys go to the main window's focus again.
    Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Window.get()));
}

// Under the menu bar, in this order; the menus keep theirs, with the Commands menu after Server,
// and every item with a key shows it, the description's F4 included.
void TestToolBar::toolBarAndMenusShowTheKeys() {
    TfrmMain& w = *Window;
    QToolBar* bar = w.ToolBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->geometry().top() >= w.menuBar()->geometry().bottom());
    QVERIFY(bar->geometry().bottom() <= w.LocalPane().HeaderPanel->mapTo(&w, QPoint()).y());
    QCOMPARE(Captions(bar->actions()),
             QString("tbConnectLocal tbDisconnectLocal tbConnectRemote tbDisconnectRemote - "
                     "mnuRefresh mnuTransferRight mnuTransferLeft mnuStop - mnuNewFolder "
                     "mnuDelete - mnuCompare - SiteManager1"));
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            continue;
        QVERIFY2(!a->icon().isNull() && !a->iconText().isEmpty(), qPrintable(a->objectName()));
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    QCOMPARE(Captions(w.menuBar()->actions()),
             QString("mnuFTP mnuServer mnuCommands mnuTools Options1 Help1"));
    const QList<std::pair<const char*, QString>> keys = {
        {"SiteManager1", "F4"}, {"mnuTransfer", "Ctrl+T"}, {"popTransfer", "Ctrl+T"},
        {"mnuMove", "F6"},      {"popMove", "F6"},         {"mnuNewFolder", "F7"},
        {"popNewFolder", "F7"}, {"mnuRefresh", "F5"},      {"popRefresh", "F5"},
        {"popRefresh2", "F5"},  {"mnuStop", "Esc"},        {"mnuDelete", "Del"},
        {"popDelete", "Del"},   {"mnuCompare", "Ctrl+D"},  {"mnuSelectDifferences", "Ctrl+Shift+D"},
    };
    for (const auto& [name, key] : keys) {
        QAction* action = w.findChild<QAction*>(name);
        QVERIFY2(action, name);
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), key);
    }
    // The Commands menu shows them beside its items as it opens.
    QMenu* commands = w.findChild<QMenu*>("mnuCommands");
    commands->popup(w.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(commands));
    QCOMPARE(Captions(commands->actions()),
             QString("mnuTransfer mnuTransferRight mnuTransferLeft mnuStop - mnuRefresh "
                     "mnuNewFolder mnuMove mnuDelete - mnuCompare mnuSelectDifferences - "
                     "tbConnectLocal tbDisconnectLocal "
                     "tbConnectRemote tbDisconnectRemote"));
    commands->hide();
}

void TestToolBar::greyedCommandsSayWhy_data() {
    QTest::addColumn<bool>("leftConnected");
    QTest::addColumn<QString>("transferWhy");
    QTest::addColumn<QString>("newFolderWhy");
    QTest::newRow("nothing connected") << false << "Connect the left pane first"
                                       << "Connect the left pane first";
    QTest::newRow("left connected") << true << "Connect the right pane first"
                                    << "";
}

// Greyed, each says why in its tool tip; its key does nothing but put the reason in the
// window's status bar.
void TestToolBar::greyedCommandsSayWhy() {
    QFETCH(bool, leftConnected);
    QFETCH(QString, transferWhy);
    QFETCH(QString, newFolderWhy);
    TfrmMain& w = *Window;
    PaneSession& local = w.LocalPane();
    if (leftConnected) {
        ConnectOnce(Prompt, local, TypedLogin(Py));
        QVERIFY(WaitIdle(local));
        Reactivate();
        QVERIFY(SelectByClicks(local, {"a.txt"}));
    } else {
        QTest::mouseClick(local.View->DetailsView()->viewport(), Qt::LeftButton);
    }
    QWidget* transfer = ToolButton("mnuTransferRight");
    QVERIFY(!transfer->isEnabled());
    QCOMPARE(transfer->toolTip(), transferWhy);
    // A person resting the mouse on the greyed button.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), transfer->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(transfer, &hover);
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), transferWhy, 2000);
    QToolTip::hideText();
    // The tip's window took the activation: the list gets the keys again.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, 2000);

    Key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(w.WindowStatus()->currentMessage(), transferWhy);
    // A move stays on one server: the left pane alone is enough.
    QCOMPARE(w.findChild<QAction*>("mnuMove")->isEnabled(), leftConnected);
    if (!leftConnected)
        QCOMPARE(w.findChild<QAction*>("mnuMove")->toolTip(),
                 QString("Connect the left pane first"));
    w.WindowStatus()->clearMessage();
    Key(Qt::Key_F7);
    QCOMPARE(w.WindowStatus()->currentMessage(), newFolderWhy);
    QCOMPARE(w.findChild<QAction*>("mnuNewFolder")->isEnabled(), newFolderWhy.isEmpty());
    // The context menu's Transfer says it too.
    if (leftConnected) {
        QMenu* menu = RightClick(local, RowCentre(local, 0));
        QVERIFY(menu);
        QAction* item = MenuItem(menu, "popTransfer");
        QVERIFY(!item->isEnabled());
        QCOMPARE(item->toolTip(), transferWhy);
        menu->hide();
        // F7 made a folder instead: its box was asked for (and cancelled).
        QCOMPARE(Prompt.InputPrompts.size(), 1);
    }
}

// Ctrl+T copies the selection, F7 makes a folder, F6 moves, F5 lists again, all on the servers.
void TestToolBar::keysRunTheCommands() {
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    ConnectOnce(Prompt, local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    Reactivate();
    QVERIFY(SelectByClicks(local, {"a.txt"}));
    Key(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(Window->WindowStatus()->currentMessage(), QString("Connect the right pane first"));
    // The reason goes once it no longer holds.
    ConnectOnce(Prompt, remote, TypedLogin(Vs));
    QVERIFY(WaitIdle(remote));
    QCOMPARE(Window->WindowStatus()->currentMessage(), QString());
    Reactivate();
    QVERIFY(SelectByClicks(local, {"a.txt"}));
    QVERIFY(ToolButton("mnuTransferRight")->isEnabled());
    Key(Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(QFile(Vs.FilePath("a.txt")).size() == 1000, kWaitMs);
    QVERIFY(WaitIdle(local) && WaitIdle(remote));

    // "Idle" shows as the copy ends; the panes' listings back in their folders follow.
    QTRY_VERIFY_WITH_TIMEOUT(!local.FtpClient->Busy() && !remote.FtpClient->Busy(), kWaitMs);
    Prompt.InputAnswers = {{true, "made"}};
    Key(Qt::Key_F7);
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(Py.FilePath("made")).isDir(),
                              qPrintable(Prompt.Messages.join('|')), kWaitMs);
    QVERIFY(WaitIdle(local));

    QVERIFY(SelectByClicks(local, {"b.txt"}));
    Prompt.InputAnswers = {{true, "docs"}};
    Key(Qt::Key_F6);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Py.FilePath("docs/b.txt")), kWaitMs);
    QVERIFY(WaitIdle(local));

    // Written behind the pane's back: F5 shows it.
    QVERIFY(Py.WriteFile("new.txt", "n"));
    QVERIFY(!ListCaptions(*local.View).contains("new.txt"));
    Key(Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(ListCaptions(*local.View).contains("new.txt"), kWaitMs);
}

// An idle pane refreshing its folder takes no other command: F7 then says so in the status bar
// instead of asking for a name it could not use.
void TestToolBar::newFolderKeyDuringARefreshSaysWhy() {
    PaneSession& local = Window->LocalPane();
    ConnectOnce(Prompt, local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    Reactivate();
    QTest::mouseClick(local.View->DetailsView()->viewport(), Qt::LeftButton);
    Key(Qt::Key_F5);
    QVERIFY(local.FtpClient->Busy());
    QCOMPARE(local.Activity, paIdle);
    Key(Qt::Key_F7);
    QCOMPARE(Window->WindowStatus()->currentMessage(), QString("Wait until the left pane is idle"));
    QCOMPARE(Prompt.InputPrompts, QStringList());
    QCOMPARE(Prompt.Messages, QStringList());
    // Once the listing is in, the reason goes and F7 asks for the name.
    QVERIFY(WaitIdle(local));
    QTRY_VERIFY_WITH_TIMEOUT(!local.FtpClient->Busy(), kWaitMs);
    QCOMPARE(Window->WindowStatus()->currentMessage(), QString());
    Key(Qt::Key_F7);
    QCOMPARE(Prompt.InputPrompts, QStringList({"Create New Directory|Directory Name"}));
}

// A refusal is in the error colour, the copy's and the delete's end reports are highlighted.
void TestToolBar::logColoursAndEndReports() {
    ConnectBoth();
    PaneSession& local = Window->LocalPane();
    const QColor plain = local.Log->palette().color(QPalette::Text);
    EnterPath(local, "/missing");
    QVERIFY(QTest::qWaitFor([&] { return LineIndex(local, "550 ") >= 0; }, kWaitMs));
    // The refusal stays in the status: the pane is idle, its status is not "Idle".
    QTRY_COMPARE_WITH_TIMEOUT(local.Activity, paIdle, kWaitMs);
    QCOMPARE(local.LogBuffer->LineLook(LineIndex(local, "550 ")), TLogLineLook::Error);
    QCOMPARE(LineColour(local, "550 "), std::optional(local.LogBuffer->ErrorColour()));
    QCOMPARE(local.LogBuffer->LineLook(LineIndex(local, "CWD /missing")), TLogLineLook::Plain);
    QCOMPARE(LineColour(local, "CWD /missing"), std::optional(plain));
    QVERIFY(local.LogBuffer->ErrorColour() != plain);

    QVERIFY(SelectByClicks(local, {"a.txt", "b.txt"}));
    QTest::mouseClick(ToolButton("mnuTransferRight"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(LineIndex(local, "Transfer done: ") >= 0, kWaitMs);
    QVERIFY(WaitIdle(local) && WaitIdle(Window->RemotePane()));
    // After the listing that takes the pane back to its folder: the log's last line, in sight.
    const QStringList lines = local.LogBuffer->Text().split('\n');
    QCOMPARE(lines.last(), QString("Transfer done: 2 files copied"));
    QCOMPARE(local.LogBuffer->LineLook(int(lines.size()) - 1), TLogLineLook::Report);
    QCOMPARE(local.Log->verticalScrollBar()->value(), local.Log->verticalScrollBar()->maximum());

    PaneSession& remote = Window->RemotePane();
    QVERIFY(SelectByClicks(remote, {"a.txt"}));
    Prompt.ConfirmAnswers = {true};
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(LineIndex(remote, "Delete done: ") >= 0, kWaitMs);
    QVERIFY(WaitIdle(remote));
    QCOMPARE(remote.LogBuffer->Text().split('\n').last(), QString("Delete done: 1 removed"));
    QCOMPARE(remote.LogBuffer->LineLook(LineIndex(remote, "Delete done: ")), TLogLineLook::Report);
    QVERIFY(!QFile::exists(Vs.FilePath("a.txt")));
}

// The log's context menu copies the selection, or the whole log without one, and saves it.
void TestToolBar::logCopyAndSave() {
    ConnectOnce(Prompt, Window->LocalPane(), TypedLogin(Py));
    PaneSession& local = Window->LocalPane();
    QVERIFY(WaitIdle(local));
    const QString log = local.LogBuffer->Text();
    const auto choose = [&](const char* item) {
        QWidget* viewport = local.Log->viewport();
        const QPoint at(10, 10);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &request);
        QMenu* menu = Window->LogMenu(local);
        return QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000) &&
               ClickMenuItem(menu, item);
    };
    QGuiApplication::clipboard()->clear();
    QVERIFY(choose("popLocalLogCopy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), log);
    QVERIFY(choose("popLocalLogSelectAll"));
    QVERIFY(local.Log->textCursor().hasSelection());
    QVERIFY(choose("popLocalLogCopy"));
    QCOMPARE(QGuiApplication::clipboard()->text(), log);

    const QString path = Dir->filePath("saved.txt");
    Prompt.SaveAnswers = {path, Dir->filePath("no/such/folder/log.txt")};
    QVERIFY(choose("popLocalLogSave"));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), log + '\n');
    QVERIFY(!log.contains(Py.Password()));
    QVERIFY(choose("popLocalLogSave"));
    QCOMPARE(Prompt.Messages.value(0),
             "Unable to write to " + Dir->filePath("no/such/folder/log.txt"));
}

// Each idle pane's counts and total stand in the window's status bar, in bytes or in readable
// units; a busy pane shows none.
void TestToolBar::folderSummaryWhenIdle() {
    ConnectOnce(Prompt, Window->LocalPane(), TypedLogin(Py));
    PaneSession& local = Window->LocalPane();
    QVERIFY(WaitIdle(local));
    auto* summary = Window->WindowStatus()->findChild<QLabel*>("LocalSummary");
    QVERIFY(summary->isVisible());
    QCOMPARE(summary->text(), QString("Left: 2 files and 1 folder, 1,536 bytes in total"));
    QCOMPARE(Window->WindowStatus()->findChild<QLabel*>("RemoteSummary")->text(), QString());
    QVERIFY(ChooseWindowMenuItem(*Window, "Options1", "mnuReadableSizes"));
    QCOMPARE(summary->text(), QString("Left: 2 files and 1 folder, 1.5 KiB in total"));
    EnterPath(local, "/docs");
    QCOMPARE(summary->text(), QString());
    QVERIFY(WaitIdle(local));
    QCOMPARE(summary->text(), QString("Left: 0 files and 0 folders, 0 bytes in total"));
}

QTEST_MAIN(TestToolBar)
#include "tst_toolbar.moc"
