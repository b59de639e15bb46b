// The demo as a newcomer meets it: scripts/demo starts this test in the program's place, with
// the same --settings-dir. The window opens on the demo's settings, the connect dialog offers
// "Demo Left" and "Demo Right", both panes log in to the demo servers and show the sample trees,
// and the whole left tree, selected with the mouse and sent with "Transfer", arrives on the
// right byte for byte.
// The servers' roots are the demo folder's left/ and right/, beside the settings folder.
// With ORVAFXP_DEMO_SCREENSHOT set to a file name, the window as the test leaves it is grabbed
// from the screen into that PNG at the end (scripts/demo-screenshot runs it under Xvfb).

#include "app/startup.h"
#include "components/orvaview.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "scriptedprompt.h"
#include "transfers/queue_model.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

namespace {

constexpr int kWaitMs = 20000;
constexpr int kTransferMs = 60000;
QString FSettingsDir; // from the command line scripts/demo gives

QStringList Captions(const TOrvaListView& list) {
    QStringList captions;
    for (int i = 0; i < list.ItemCount(); ++i)
        captions.append(list.ItemCaption(i));
    return captions;
}

// What the sample tree's top level lists as, folders first as the pane sorts them.
QStringList TopLevelOf(const QString& root) {
    const QDir dir(root);
    return dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name) +
           dir.entryList(QDir::Files, QDir::Name);
}

// Every file under `root`, relative, '/'-separated.
QStringList FilesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TstDemo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connectDialogOffersBothDemoSites();
    void bothPanesShowTheSampleTrees();
    void transferTheSampleTree();
    void cleanupTestCase();

private:
    // Opens the pane's connect dialog, records the server list and picks `site` from its
    // drop-down with the mouse, then clicks Connect.
    void ConnectFromList(PaneSession& pane, const QString& site);
    bool WaitIdle(PaneSession& pane) {
        return QTest::qWaitFor(
            [&] { return pane.Activity == paIdle && pane.StatusPanel0->Text() == "Idle"; },
            kWaitMs);
    }
    void ClickRow(PaneSession& pane, int row, Qt::KeyboardModifiers modifiers = {});
    QString Root(const char* side) const { return QDir(FSettingsDir).filePath("../") + side; }

    TScriptedPrompt Prompt;
    std::unique_ptr<TfrmMain> Window;
    QStringList ListedSites;
    QString LoginUser;
};

void TstDemo::initTestCase() {
    QVERIFY2(!FSettingsDir.isEmpty(), "run through scripts/demo: no --settings-dir given");
    QVERIFY(QFileInfo(Root("left")).isDir());
    // The same choice of files the program makes for --settings-dir.
    TStartOptions options;
    options.SettingsDir = FSettingsDir;
    const TSettingsLocation location = ChooseSettingsLocation(options, QString(), QString());
    QCOMPARE(QFileInfo(location.SettingsPath).dir().canonicalPath(),
             QDir(FSettingsDir).canonicalPath());
    Window = std::make_unique<TfrmMain>(&Prompt, location.SettingsPath, location.SiteListPath);
    Window->resize(1000, 620);
    Window->move(40, 30); // whole on the screenshot's screen
    Window->show();
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
}

void TstDemo::ConnectFromList(PaneSession& pane, const QString& site) {
    ListedSites.clear();
    Prompt.OnModal = [this, site](QDialog& dialog) {
        dialog.show();
        auto* server = dialog.findChild<QComboBox*>("txtServer");
        for (int i = 0; i < server->count(); ++i)
            ListedSites << server->itemText(i);
        const int row = ListedSites.indexOf(site);
        if (row < 0)
            return int(QDialog::Rejected);
        server->showPopup();
        QAbstractItemView* view = server->view();
        const QRect item = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        LoginUser = dialog.findChild<QLineEdit*>("txtUsername")->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnConnect"), Qt::LeftButton);
        return dialog.result();
    };
    QTest::mouseClick(pane.ConnectButton, Qt::LeftButton);
}

void TstDemo::connectDialogOffersBothDemoSites() {
    PaneSession& local = Window->LocalPane();
    ConnectFromList(local, "Demo Left");
    QCOMPARE(ListedSites, QStringList({"Demo Left", "Demo Right"}));
    QCOMPARE(LoginUser, QString("demo"));
    QVERIFY2(WaitIdle(local), qPrintable(local.StatusPanel0->Text()));
    QCOMPARE(Window->LocalSiteName(), QString("Demo Left"));
}

void TstDemo::bothPanesShowTheSampleTrees() {
    PaneSession& remote = Window->RemotePane();
    ConnectFromList(remote, "Demo Right");
    QCOMPARE(ListedSites, QStringList({"Demo Left", "Demo Right"}));
    QVERIFY2(WaitIdle(remote), qPrintable(remote.StatusPanel0->Text()));
    QCOMPARE(Window->RemoteSiteName(), QString("Demo Right"));
    QCOMPARE(Captions(*Window->LocalPane().View), TopLevelOf(Root("left")));
    QCOMPARE(Captions(*remote.View), TopLevelOf(Root("right")));
    QVERIFY(Captions(*Window->LocalPane().View).contains("Project Plan"));
}

void TstDemo::ClickRow(PaneSession& pane, int row, Qt::KeyboardModifiers modifiers) {
    QTreeView* view = pane.View->DetailsView();
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
}

void TstDemo::transferTheSampleTree() {
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    const QStringList leftFiles = FilesUnder(Root("left"));
    const QStringList rightBefore = FilesUnder(Root("right"));
    QVERIFY(leftFiles.size() >= 5);
    // The whole list: a click on the first entry, a shift-click on the last.
    const int count = local.View->ItemCount();
    ClickRow(local, 0);
    ClickRow(local, count - 1, Qt::ShiftModifier);
    QCOMPARE(local.View->SelectedCaptions(), TopLevelOf(Root("left")));
    Window->findChild<QAction*>("popTransfer")->trigger();
    // Into the queue, one item per entry; the panes stay free while it copies.
    QCOMPARE(Window->QueueModel()->rowCount(), count);
    QCOMPARE(local.Activity, paIdle);
    QStringList expectedRight = TopLevelOf(Root("left")) + TopLevelOf(Root("right"));
    expectedRight.removeDuplicates();
    const auto done = [&] {
        return !Window->QueueRunning() && local.Activity == paIdle && remote.Activity == paIdle &&
               local.StatusPanel0->Text() == "Idle" && remote.StatusPanel0->Text() == "Idle" &&
               Captions(*remote.View).size() == expectedRight.size();
    };
    QVERIFY2(QTest::qWaitFor(done, kTransferMs), qPrintable(local.StatusPanel0->Text()));
    QStringList rightAfter = leftFiles + rightBefore;
    rightAfter.sort();
    QCOMPARE(FilesUnder(Root("right")), rightAfter);
    for (const QString& file : leftFiles)
        QVERIFY2(Contents(Root("left") + "/" + file) == Contents(Root("right") + "/" + file),
                 qPrintable(file));
    QCOMPARE(Window->windowTitle(), QString("OrvaFXP"));
}

void TstDemo::cleanupTestCase() {
    const QString screenshot = qEnvironmentVariable("ORVAFXP_DEMO_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        Window->repaint();
        QCoreApplication::processEvents();
        // From the screen, so the window manager's frame is in the picture too.
        const QRect frame = Window->frameGeometry();
        const QPixmap shot =
            Window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        QVERIFY2(shot.save(screenshot, "PNG"), qPrintable(screenshot));
    }
    Window.reset();
}

// QtTest reads the command line itself; the demo's --settings-dir is taken out first.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const int at = args.indexOf("--settings-dir");
    if (at > 0 && at + 1 < args.size()) {
        FSettingsDir = args.at(at + 1);
        args.remove(at, 2);
    }
    TstDemo test;
    return QTest::qExec(&test, args);
}

#include "tst_demo.moc"
