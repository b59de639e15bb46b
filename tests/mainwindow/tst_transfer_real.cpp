// Site-to-site transfers through the window, offscreen, between real FTP servers of different
// programs on their own loopback addresses, each with its own root; every copy is checked
// byte for byte on the receiving server's disk. The transfers are started the way a person
// does: the list's context menu, a drop on the other list, a double-click on a file.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "panefixture.h"
#include "sites/settings.h"
#include "tests/support/fakeftpserver.h"
#include "tests/support/ftpservers.h"
#include "tests/support/testfiles.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>

namespace {

constexpr int kWaitMs = 30000;

// The client's commands in a pane's log from line `from` on. A listing's PWD, TYPE A, PORT and
// LIST show as "LIST"; a site-to-site PORT as "PORT" and the address it names.
QStringList SentCommands(const PaneSession& pane, int from) {
    static const QRegularExpression command(
        "^(TYPE [AI]|PASV|PORT .*|STOR .*|RETR .*|CWD .*|MKD .*|PWD|LIST.*|ABOR)$");
    QStringList all;
    const QStringList lines = pane.LogBuffer->Text().split('\n');
    for (int i = from; i < lines.size(); ++i) {
        if (command.match(lines[i]).hasMatch())
            all.append(lines[i]);
    }
    QStringList out;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i] == "PWD" && i + 3 < all.size() && all[i + 3].startsWith("LIST")) {
            out.append("LIST");
            i += 3;
        } else if (all[i].startsWith("PORT ")) {
            out.append("PORT " + all[i].mid(5).section(',', 0, 3));
        } else {
            out.append(all[i]);
        }
    }
    return out;
}

// A digest of a file too big to compare in memory; empty when it cannot be read.
QByteArray FileHash(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

int LogLines(const PaneSession& pane) {
    return int(pane.LogBuffer->Text().split('\n').size());
}

QString Dotted(const QString& address) {
    return QString(address).replace('.', ',');
}

} // namespace

class TestTransferReal : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void threeFilesLocalToRemote();
    void otherServerPrograms_data();
    void otherServerPrograms();
    void arrowInFileName();
    void folderTree_data();
    void folderTree();
    void skipListAndTransferMode_data();
    void skipListAndTransferMode();
    void refusedRetrieve();
    void refusedStoreIntoReadOnlyFolder();
    void doubleClickOnFileAndNothingElseMeanwhile();
    void receiverGoesAwayMidTransfer();
    void hostileListingWritesNothingOutside();
    void ipv6ThroughTheWindow_data();
    void ipv6ThroughTheWindow();

private:
    // Connects and waits until the pane, its engine and any walk have settled.
    void ConnectPane(PaneSession& pane, const PaneLogin& login);
    void ConnectBoth();
    void GoTo(PaneSession& pane, const QString& path);
    bool WaitSettled(PaneSession& pane);
    bool WaitBothSettled() {
        return WaitSettled(Window->LocalPane()) && WaitSettled(Window->RemotePane());
    }
    QPoint ItemCentre(PaneSession& pane, const QString& caption);
    void Select(PaneSession& pane, const QStringList& captions);
    void TransferByMenu(PaneSession& pane);
    void DropOnOther(PaneSession& source);

    RealFtpServer Vs; // Local pane: vsftpd on 127.0.0.61
    RealFtpServer Py; // Remote pane: pyftpdlib on 127.0.0.62
    QStringList Titles;
};

void TestTransferReal::initTestCase() {
    ORVA_REQUIRE_SERVER(Vs, FtpServerKind::Vsftpd, "127.0.0.61");
    ORVA_REQUIRE_SERVER(Py, FtpServerKind::Pyftpdlib, "127.0.0.62");
}

void TestTransferReal::init() {
    QVERIFY(Open({1000, 600}));
    // The plain sequence of commands and titles these tests read; the copy's extras (size
    // check, progress, fewer round trips ...) have tests of their own.
    TTransferOptions& extras = Window->SettingsFiles().CurrentSettings().Transfer;
    extras = TTransferOptions();
    extras.VerifySize = extras.SwitchPassiveSide = extras.FixPasvAddress = false;
    extras.FewerRoundTrips = extras.ShowProgress = false;
    extras.PaneConnections = true;
    Titles.clear();
    connect(Window.get(), &QWidget::windowTitleChanged, this,
            [this](const QString& title) { Titles.append(title); });
}

void TestTransferReal::cleanup() {
    Close();
}

void TestTransferReal::cleanupTestCase() {
    Vs.Stop();
    Py.Stop();
}

void TestTransferReal::ConnectPane(PaneSession& pane, const PaneLogin& login) {
    ConnectThroughDialog(Prompt, pane, login);
    QVERIFY(WaitSettled(pane));
}

void TestTransferReal::ConnectBoth() {
    ConnectPane(Window->LocalPane(), TypedLogin(Vs));
    ConnectPane(Window->RemotePane(), TypedLogin(Py));
}

// Both the pane and its engine at rest: idle, "Idle", the listing in.
bool TestTransferReal::WaitSettled(PaneSession& pane) {
    const bool settled = QTest::qWaitFor(
        [&] {
            return pane.Activity == paIdle && pane.StatusPanel0->Text() == "Idle" &&
                   !pane.FtpClient->Busy() && !Window->WalkRunning();
        },
        kWaitMs);
    if (!settled) {
        for (const PaneSession* p : {&Window->LocalPane(), &Window->RemotePane()})
            qWarning("busy %d walk %d; %s pane, activity %d, status '%s', log:\n%s",
                     int(p->FtpClient->Busy()), int(Window->WalkRunning()),
                     p->IsLocal ? "Local" : "Remote", int(p->Activity),
                     qPrintable(p->StatusPanel0->Text()),
                     qPrintable(p->LogBuffer->Text().right(1500)));
    }
    return settled;
}

// A folder typed into the path box and Enter.
void TestTransferReal::GoTo(PaneSession& pane, const QString& path) {
    EnterPath(pane, path);
    QVERIFY(WaitSettled(pane));
    QCOMPARE(pane.PathCombo->currentText(), path);
}

QPoint TestTransferReal::ItemCentre(PaneSession& pane, const QString& caption) {
    const int row = int(ListCaptions(*pane.View).indexOf(caption));
    return row < 0 ? QPoint(-1, -1) : RowCentre(pane, row);
}

// A click on the first, Ctrl+click on the others.
void TestTransferReal::Select(PaneSession& pane, const QStringList& captions) {
    QVERIFY2(SelectByClicks(pane, captions), qPrintable(captions.join(", ")));
}

// A right click on the first selected entry opens the command menu; "Transfer" is clicked.
void TestTransferReal::TransferByMenu(PaneSession& pane) {
    QMenu* menu = RightClick(pane, ItemCentre(pane, pane.View->SelectedCaptions().value(0)));
    QCOMPARE(menu, Window->PopupCommand());
    QVERIFY(ClickMenuItem(menu, "popTransfer"));
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), kWaitMs);
}

// The selection dragged onto the other pane's list: enter, move and drop events on its
// viewport carrying the entries of the source list.
void TestTransferReal::DropOnOther(PaneSession& source) {
    QWidget* viewport = source.Other->View->DetailsView()->viewport();
    QMimeData mime;
    mime.setData(OrvaEntriesMimeType, QByteArray::number(source.View->Tag()));
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
}

void TestTransferReal::threeFilesLocalToRemote() {
    QVERIFY(Vs.WriteFile("t1/a", Noise(1000, 1)));
    QVERIFY(Vs.WriteFile("t1/b", Noise(70000, 2)));
    QVERIFY(Vs.WriteFile("t1/c", Noise(5, 3)));
    QVERIFY(Py.MakeDir("t1drop"));
    ConnectBoth();
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    GoTo(local, "/t1");
    GoTo(remote, "/t1drop");
    const int localFrom = LogLines(local);
    const int remoteFrom = LogLines(remote);
    Titles.clear();

    Select(local, {"a", "b", "c"});
    TransferByMenu(local);
    QCOMPARE(local.Activity, paTransferToRemote);
    QVERIFY(WaitBothSettled());

    const QString to = "PORT " + Dotted(Py.Address());
    QCOMPARE(SentCommands(local, localFrom),
             QStringList({"TYPE I", to, "RETR a", "TYPE I", to, "RETR b", "TYPE I", to, "RETR c",
                          "CWD /t1/", "LIST"}));
    QCOMPARE(SentCommands(remote, remoteFrom),
             QStringList({"TYPE I", "PASV", "STOR a", "TYPE I", "PASV", "STOR b", "TYPE I", "PASV",
                          "STOR c", "CWD /t1drop/", "LIST"}));
    QCOMPARE(Titles,
             QStringList({"OrvaFXP: 0 - 2", "OrvaFXP: 0 - 1", "OrvaFXP: 0 - 0", "OrvaFXP"}));
    for (const char* name : {"a", "b", "c"})
        QCOMPARE(Py.ReadFile(QString("t1drop/") + name), Vs.ReadFile(QString("t1/") + name));
    QCOMPARE(local.PathCombo->currentText(), QString("/t1"));
    QCOMPARE(remote.PathCombo->currentText(), QString("/t1drop"));
    QCOMPARE(ListCaptions(*remote.View), QStringList({"a", "b", "c"}));
    QCOMPARE(local.StatusPanel0->Text(), QString("Idle"));
    QCOMPARE(remote.StatusPanel0->Text(), QString("Idle"));
    QCOMPARE(local.StatusPanel1->text(), QString());
    QCOMPARE(Prompt.Messages, QStringList());
}

void TestTransferReal::ipv6ThroughTheWindow_data() {
    QTest::addColumn<bool>("remoteOnIPv6");
    QTest::newRow("both on ::1: copied") << true;
    QTest::newRow("::1 and 127.0.0.62: refused") << false;
}

// The Local pane connected by typing "[::1]:port" into the connect dialog; the Remote pane to
// a second server on ::1, or to the IPv4 one. Two IPv6 servers copy with EPSV and EPRT; an IPv6
// and an IPv4 server are refused with the reason in the log and the status, and nothing is sent.
void TestTransferReal::ipv6ThroughTheWindow() {
    QFETCH(bool, remoteOnIPv6);
    RealFtpServer six;
    ORVA_REQUIRE_SERVER(six, FtpServerKind::Pyftpdlib, "::1");
    RealFtpServer otherSix;
    if (remoteOnIPv6)
        ORVA_REQUIRE_SERVER(otherSix, FtpServerKind::PureFtpd, "::1");
    const RealFtpServer& remoteServer = remoteOnIPv6 ? otherSix : Py;
    const QByteArray data = Noise(90000, 7);
    QVERIFY(six.WriteFile("six.bin", data));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    ConnectPane(
        local, {QStringLiteral("[::1]:%1").arg(six.Port()), six.User(), six.Password(), QString()});
    ConnectPane(remote, TypedLogin(remoteServer));
    const int localFrom = LogLines(local);
    const int remoteFrom = LogLines(remote);
    Select(local, {"six.bin"});
    TransferByMenu(local);
    if (remoteOnIPv6) {
        QVERIFY(WaitBothSettled());
        QCOMPARE(otherSix.ReadFile("six.bin"), data);
        const QString localLog = local.LogBuffer->Text().section('\n', localFrom);
        const QString remoteLog = remote.LogBuffer->Text().section('\n', remoteFrom);
        QVERIFY2(
            remoteLog.contains(QRegularExpression("^EPSV$", QRegularExpression::MultilineOption)),
            qPrintable(remoteLog));
        QVERIFY2(localLog.contains(QRegularExpression("^EPRT \\|2\\|::1\\|\\d+\\|$",
                                                      QRegularExpression::MultilineOption)),
                 qPrintable(localLog));
        return;
    }
    const QString why = "No direct copy between the Local server (IPv6, ::1) and the Remote "
                        "server (IPv4, 127.0.0.62)";
    QTRY_VERIFY_WITH_TIMEOUT(local.LogBuffer->Text().contains(why), kWaitMs);
    QVERIFY(remote.LogBuffer->Text().contains(why));
    QCOMPARE(local.StatusPanel0->Text(),
             QString("No direct copy between an IPv4 and an IPv6 server"));
    QCOMPARE(local.Activity, paIdle);
    QCOMPARE(remote.Activity, paIdle);
    QVERIFY(!Window->WalkRunning());
    QTest::qWait(200); // room for a command that must not go out
    QCOMPARE(SentCommands(local, localFrom), QStringList());
    QCOMPARE(SentCommands(remote, remoteFrom), QStringList());
    QVERIFY(!QFileInfo::exists(Py.FilePath("six.bin")));
}

void TestTransferReal::otherServerPrograms_data() {
    QTest::addColumn<int>("localKind");
    QTest::addColumn<int>("remoteKind");
    QTest::addColumn<bool>("toRemote");
    QTest::newRow("pure-ftpd to proftpd")
        << int(FtpServerKind::PureFtpd) << int(FtpServerKind::Proftpd) << true;
    QTest::newRow("proftpd to pure-ftpd")
        << int(FtpServerKind::PureFtpd) << int(FtpServerKind::Proftpd) << false;
}

// The other two server programs, each way: a file and a folder with a file, intact, both
// panes back where they were and idle.
void TestTransferReal::otherServerPrograms() {
    QFETCH(int, localKind);
    QFETCH(int, remoteKind);
    QFETCH(bool, toRemote);
    RealFtpServer localServer;
    RealFtpServer remoteServer;
    ORVA_REQUIRE_SERVER(localServer, FtpServerKind(localKind), "127.0.0.65");
    ORVA_REQUIRE_SERVER(remoteServer, FtpServerKind(remoteKind), "127.0.0.66");
    RealFtpServer& sender = toRemote ? localServer : remoteServer;
    RealFtpServer& receiver = toRemote ? remoteServer : localServer;
    const QByteArray one = Noise(100000, 61);
    const QByteArray two = Noise(3, 62);
    QVERIFY(sender.WriteFile("src/one", one));
    QVERIFY(sender.WriteFile("src/D/two", two));
    QVERIFY(receiver.MakeDir("dst"));
    ConnectPane(Window->LocalPane(), TypedLogin(localServer));
    ConnectPane(Window->RemotePane(), TypedLogin(remoteServer));
    PaneSession& source = toRemote ? Window->LocalPane() : Window->RemotePane();
    GoTo(source, "/src");
    GoTo(*source.Other, "/dst");
    const int targetFrom = LogLines(*source.Other);
    Select(source, {"D", "one"});
    TransferByMenu(source);
    QVERIFY(WaitBothSettled());
    QCOMPARE(receiver.ReadFile("dst/one"), one);
    QCOMPARE(receiver.ReadFile("dst/D/two"), two);
    QCOMPARE(SentCommands(*source.Other, targetFrom),
             QStringList({"TYPE I", "PASV", "STOR one", "MKD /dst/D", "CWD /dst/D", "LIST",
                          "TYPE I", "PASV", "STOR two", "CWD /dst/", "LIST"}));
    QCOMPARE(source.PathCombo->currentText(), QString("/src"));
    QCOMPARE(source.Other->PathCombo->currentText(), QString("/dst"));
    QCOMPARE(Prompt.Messages, QStringList());
}

// A file whose name holds " -> " is listed, fetched and stored under its whole name; the cut
// of a link's target applies to link lines only.
void TestTransferReal::arrowInFileName() {
    QVERIFY(Vs.WriteFile("t9/a -> b.txt", "the arrow file"));
    QVERIFY(Vs.WriteFile("t9/b.txt", "not this one"));
    QVERIFY(Py.MakeDir("t9drop"));
    ConnectBoth();
    PaneSession& local = Window->LocalPane();
    GoTo(local, "/t9");
    GoTo(Window->RemotePane(), "/t9drop");
    QCOMPARE(ListCaptions(*local.View), QStringList({"a -> b.txt", "b.txt"}));
    QCOMPARE(local.Entries.value(0).Name, QString("a -> b.txt"));
    QCOMPARE(local.Entries.value(0).Size, QString("14"));
    // The records follow the list when it is sorted again ("by Size": 12 before 14).
    Window->ActivatePane(local);
    Window->findChild<QAction*>("bySize1")->trigger();
    QCOMPARE(ListCaptions(*local.View), QStringList({"b.txt", "a -> b.txt"}));
    QCOMPARE(local.Entries.value(0).Name, QString("b.txt"));
    QCOMPARE(local.Entries.value(1).Size, QString("14"));
    Select(local, {"a -> b.txt"});
    TransferByMenu(local);
    QVERIFY(WaitBothSettled());
    QCOMPARE(Py.ReadFile("t9drop/a -> b.txt"), QByteArray("the arrow file"));
    QVERIFY(!QFileInfo::exists(Py.FilePath("t9drop/b.txt")));
}

void TestTransferReal::folderTree_data() {
    QTest::addColumn<bool>("toRemote");
    QTest::newRow("Local to Remote, by the menu") << true;
    QTest::newRow("Remote to Local, by a drop") << false;
}

// File f, folders A (x, folder B with y), C (z) and an empty E: f, x, z, y in that order; E not
// created; C, which the receiver already has, merged into.
void TestTransferReal::folderTree() {
    QFETCH(bool, toRemote);
    RealFtpServer& sender = toRemote ? Vs : Py;
    RealFtpServer& receiver = toRemote ? Py : Vs;
    const QString src = toRemote ? "t2src-r" : "t2src-l";
    const QString dst = toRemote ? "t2dst-r" : "t2dst-l";
    const QMap<QString, QByteArray> files = {{"f", Noise(3000, 11)},
                                             {"A/x", Noise(4096, 12)},
                                             {"A/B/y", Noise(1, 13)},
                                             {"C/z", Noise(200000, 14)}};
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(sender.WriteFile(src + "/" + it.key(), it.value()));
    QVERIFY(sender.MakeDir(src + "/E"));
    QVERIFY(receiver.WriteFile(dst + "/C/old", "kept"));
    ConnectBoth();
    PaneSession& source = toRemote ? Window->LocalPane() : Window->RemotePane();
    PaneSession& target = *source.Other;
    GoTo(source, "/" + src);
    GoTo(target, "/" + dst);
    const int targetFrom = LogLines(target);

    Select(source, {"f", "A", "C", "E"});
    if (toRemote)
        TransferByMenu(source);
    else
        DropOnOther(source);
    QCOMPARE(source.Activity, toRemote ? paTransferToRemote : paTransferToLocal);
    QVERIFY(WaitBothSettled());

    const QStringList sent = SentCommands(target, targetFrom);
    QCOMPARE(sent.filter(QRegularExpression("^STOR ")),
             QStringList({"STOR f", "STOR x", "STOR z", "STOR y"}));
    const QString base = "/" + dst + "/";
    QCOMPARE(sent.filter(QRegularExpression("^MKD ")),
             QStringList({"MKD " + base + "A", "MKD " + base + "C", "MKD " + base + "A/B"}));
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(receiver.ReadFile(dst + "/" + it.key()), it.value());
    QCOMPARE(receiver.ReadFile(dst + "/C/old"), QByteArray("kept"));
    QVERIFY(!QFileInfo::exists(receiver.FilePath(dst + "/E")));
    QCOMPARE(source.PathCombo->currentText(), "/" + src);
    QCOMPARE(target.PathCombo->currentText(), "/" + dst);
    QCOMPARE(ListCaptions(*target.View), QStringList({"A", "C", "f"}));
    QCOMPARE(Titles.last(), QString("OrvaFXP"));
    QVERIFY(Titles.contains("OrvaFXP: 3 - 0")); // f, with A, C and E queued
    QCOMPARE(Prompt.Messages, QStringList());
}

void TestTransferReal::skipListAndTransferMode_data() {
    QTest::addColumn<bool>("toRemote");
    QTest::addColumn<bool>("useSkipList");
    QTest::addColumn<bool>("exeCopied");
    QTest::newRow("to Remote, skip list on") << true << true << false;
    QTest::newRow("to Remote, skip list off") << true << false << true;
    QTest::newRow("to Local, skip list on") << false << true << false;
    QTest::newRow("to Local, skip list off") << false << false << false;
}

// Auto mode with ".txt" as ASCII and ".EXE" skipped: the text file goes as "TYPE A" on both
// servers and arrives as their ASCII modes make it; the binary file arrives identical.
void TestTransferReal::skipListAndTransferMode() {
    QFETCH(bool, toRemote);
    QFETCH(bool, useSkipList);
    QFETCH(bool, exeCopied);
    static int run = 0;
    const QString src = QString("t3src%1").arg(run);
    const QString dst = QString("t3dst%1").arg(run++);
    RealFtpServer& sender = toRemote ? Vs : Py;
    RealFtpServer& receiver = toRemote ? Py : Vs;
    const QByteArray text = "first line\r\nsecond line\n";
    const QByteArray binary = "\x00\x01\r\n\x02\xff\r\r\n\n" + Noise(5000, 21);
    QVERIFY(sender.WriteFile(src + "/README.TXT", text));
    QVERIFY(sender.WriteFile(src + "/data.bin", binary));
    QVERIFY(sender.WriteFile(src + "/setup.exe", "MZ"));
    QVERIFY(receiver.MakeDir(dst));
    Settings& prefs = Window->SettingsFiles().CurrentSettings();
    prefs.DefaultMode = 0;
    prefs.AsciiExtensions = {".txt"};
    prefs.SkipExtensions = {".EXE"};
    QAction* skipList = Window->findChild<QAction*>("mnuSkipList");
    QVERIFY(skipList->isChecked());
    if (!useSkipList)
        skipList->trigger();
    QCOMPARE(skipList->isChecked(), useSkipList);

    ConnectBoth();
    PaneSession& source = toRemote ? Window->LocalPane() : Window->RemotePane();
    PaneSession& target = *source.Other;
    GoTo(source, "/" + src);
    GoTo(target, "/" + dst);
    const int sourceFrom = LogLines(source);
    const int targetFrom = LogLines(target);
    Select(source, {"README.TXT", "data.bin", "setup.exe"});
    TransferByMenu(source);
    QVERIFY(WaitBothSettled());

    QCOMPARE(QFileInfo::exists(receiver.FilePath(dst + "/setup.exe")), exeCopied);
    QCOMPARE(receiver.ReadFile(dst + "/data.bin"), binary);
    // vsftpd sends and stores ASCII files as they are (its ascii_*_enable are off);
    // pyftpdlib stores CR LF as LF, and sends a bare LF as CR LF.
    const QByteArray arrived = toRemote ? QByteArray("first line\nsecond line\n")
                                        : QByteArray("first line\r\nsecond line\r\n");
    QCOMPARE(receiver.ReadFile(dst + "/README.TXT"), arrived);
    const QStringList sourceSent = SentCommands(source, sourceFrom);
    const QStringList targetSent = SentCommands(target, targetFrom);
    for (const QStringList& sent : {sourceSent, targetSent}) {
        const int text = int(sent.indexOf(QRegularExpression("^(STOR|RETR) README.TXT$")));
        const int bin = int(sent.indexOf(QRegularExpression("^(STOR|RETR) data.bin$")));
        QVERIFY(text > 0 && bin > 0);
        QCOMPARE(sent.mid(0, text).filter("TYPE").last(), QString("TYPE A"));
        QCOMPARE(sent.mid(0, bin).filter("TYPE").last(), QString("TYPE I"));
    }
    QCOMPARE(sourceSent.contains("RETR setup.exe"), exeCopied);
    QCOMPARE(Prompt.Messages, QStringList());
}

// An unreadable file on the sender: its RETR is refused, the receiver's STOR is ended, the
// other files are copied, and the end message and the sender's log name the file. (After that
// ABOR, pyftpdlib 1.5.7 fails an active-mode listing that follows at once with "426 Internal
// error", but not a passive transfer: the file after the refused one is what follows it.)
void TestTransferReal::refusedRetrieve() {
    QVERIFY(Vs.WriteFile("t4/a", Noise(2000, 31)));
    QVERIFY(Vs.WriteFile("t4/b", Noise(2000, 32)));
    QVERIFY(Vs.WriteFile("t4/c", Noise(2000, 33)));
    QVERIFY(::chmod(Vs.FilePath("t4/b").toLocal8Bit().constData(), 0) == 0);
    QVERIFY(Py.MakeDir("t4drop"));
    ConnectBoth();
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    GoTo(local, "/t4");
    GoTo(remote, "/t4drop");
    const int localFrom = LogLines(local);
    const int remoteFrom = LogLines(remote);
    Select(local, {"a", "b", "c"});
    TransferByMenu(local);
    QVERIFY(WaitBothSettled());

    QCOMPARE(Py.ReadFile("t4drop/a"), Vs.ReadFile("t4/a"));
    QCOMPARE(Py.ReadFile("t4drop/c"), Vs.ReadFile("t4/c"));
    QCOMPARE(Prompt.Messages.size(), 1);
    QVERIFY2(Prompt.Messages[0].startsWith("1 file not copied: b\n"),
             qPrintable(Prompt.Messages[0]));
    const QString log = local.LogBuffer->Text();
    // The refusal as the server gave it, then the walk's line.
    QVERIFY2(log.contains(QRegularExpression(
                 "\nRETR b\n(5\\d\\d [^\n]*)\nNot copied: b \\(RETR refused by the Local server: "
                 "\\1\\)\n")),
             qPrintable(log));
    QCOMPARE(SentCommands(local, localFrom).filter("RETR "),
             QStringList({"RETR a", "RETR b", "RETR c"}));
    // The receiver's STOR of b was ended before anything else went to it.
    QCOMPARE(SentCommands(remote, remoteFrom).mid(5, 5),
             QStringList({"STOR b", "ABOR", "TYPE I", "PASV", "STOR c"}));
    QCOMPARE(local.StatusPanel0->Text(), QString("Idle"));
    QCOMPARE(remote.StatusPanel0->Text(), QString("Idle"));
}

// A read-only folder on the receiver: its STOR is refused, the sender's RETR ended, and the
// files outside that folder copied.
void TestTransferReal::refusedStoreIntoReadOnlyFolder() {
    QVERIFY(Py.WriteFile("t5/a", Noise(1500, 41)));
    QVERIFY(Py.WriteFile("t5/RO/b", Noise(1500, 42)));
    QVERIFY(Py.WriteFile("t5/c", Noise(1500, 43)));
    QVERIFY(Vs.MakeDir("t5drop/RO"));
    QVERIFY(::chmod(Vs.FilePath("t5drop/RO").toLocal8Bit().constData(), 0555) == 0);
    ConnectBoth();
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    GoTo(remote, "/t5");
    GoTo(local, "/t5drop");
    Select(remote, {"a", "c", "RO"});
    TransferByMenu(remote);
    QVERIFY(WaitBothSettled());

    QCOMPARE(Vs.ReadFile("t5drop/a"), Py.ReadFile("t5/a"));
    QCOMPARE(Vs.ReadFile("t5drop/c"), Py.ReadFile("t5/c"));
    QVERIFY(!QFileInfo::exists(Vs.FilePath("t5drop/RO/b")));
    QCOMPARE(Prompt.Messages.size(), 1);
    QVERIFY2(Prompt.Messages[0].startsWith("1 file not copied: b\n"),
             qPrintable(Prompt.Messages[0]));
    QVERIFY2(remote.LogBuffer->Text().contains(QRegularExpression(
                 "\nNot copied: b \\(STOR refused by the Local server: 5\\d\\d [^\n]*\\)\n")),
             qPrintable(remote.LogBuffer->Text()));
    QCOMPARE(remote.PathCombo->currentText(), QString("/t5"));
    QCOMPARE(local.PathCombo->currentText(), QString("/t5drop"));
}

// A double-click on a file copies it; while it is copied, nothing else starts on either pane:
// a second double-click, a drop, "Transfer", Backspace and a typed folder are all refused.
void TestTransferReal::doubleClickOnFileAndNothingElseMeanwhile() {
    QVERIFY(Vs.WriteFile("t6/big", "x"));
    QVERIFY(QFile::resize(Vs.FilePath("t6/big"), 512LL << 20)); // long enough to act meanwhile
    QVERIFY(Vs.WriteFile("t6/small", "small"));
    QVERIFY(Py.MakeDir("t6drop/sub"));
    ConnectBoth();
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    GoTo(local, "/t6");
    GoTo(remote, "/t6drop");
    const int remoteFrom = LogLines(remote);
    QWidget* viewport = local.View->DetailsView()->viewport();
    const QPoint at = ItemCentre(local, "big");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QCOMPARE(local.Activity, paTransferToRemote);
    QTRY_VERIFY_WITH_TIMEOUT(remote.LogBuffer->Text().contains("\nSTOR big"), kWaitMs);

    const QPoint small = ItemCentre(local, "small");
    QTest::mouseClick(viewport, Qt::LeftButton, {}, small);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, small);
    emit Window->PopupCommand()->aboutToShow();
    QVERIFY(!Window->PopupCommand()->findChild<QAction*>("popTransfer")->isEnabled());
    Window->popTransferClick();
    QMimeData mime;
    mime.setData(OrvaEntriesMimeType, QByteArray::number(local.View->Tag()));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(remote.View->DetailsView()->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QTest::keyClick(remote.View->DetailsView(), Qt::Key_Backspace);
    EnterPath(remote, "/t6drop/sub");
    QCOMPARE(remote.Activity, paIdle); // the receiver keeps its activity; nothing changed it

    QVERIFY(WaitBothSettled());
    QCOMPARE(SentCommands(remote, remoteFrom),
             QStringList({"TYPE I", "PASV", "STOR big", "CWD /t6drop/", "LIST"}));
    QCOMPARE(FileHash(Py.FilePath("t6drop/big")), FileHash(Vs.FilePath("t6/big")));
    QVERIFY(!QFileInfo::exists(Py.FilePath("t6drop/small")));
    QCOMPARE(remote.PathCombo->currentText(), QString("/t6drop"));
}

// The receiving server goes away while its STOR waits: the Remote pane's session ends, the
// transfer ends, and the Local pane takes its RETR's end, goes back to its folder and is idle.
void TestTransferReal::receiverGoesAwayMidTransfer() {
    RealFtpServer receiver;
    ORVA_REQUIRE_SERVER(receiver, FtpServerKind::Pyftpdlib, "127.0.0.63");
    QVERIFY(Vs.WriteFile("t7/huge", "x"));
    QVERIFY(QFile::resize(Vs.FilePath("t7/huge"), 1LL << 30)); // sparse: no disk used
    QVERIFY(Vs.WriteFile("t7/later", "later"));
    ConnectPane(Window->LocalPane(), TypedLogin(Vs));
    ConnectPane(Window->RemotePane(), TypedLogin(receiver));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    GoTo(local, "/t7");
    Select(local, {"huge", "later"});
    TransferByMenu(local);
    QTRY_VERIFY_WITH_TIMEOUT(remote.LogBuffer->Text().contains("\nSTOR huge"), kWaitMs);
    receiver.Stop();

    QTRY_COMPARE_WITH_TIMEOUT(remote.Activity, paNotConnected, kWaitMs);
    QVERIFY(WaitSettled(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/t7"));
    QCOMPARE(ListCaptions(*local.View), QStringList({"huge", "later"}));
    QCOMPARE(Window->windowTitle(), QString("OrvaFXP"));
    QVERIFY(!local.LogBuffer->Text().contains("RETR later"));
    QCOMPARE(Prompt.Messages.size(), 1);
    QVERIFY2(Prompt.Messages[0].startsWith(
                 "The transfer ended: the Remote server's session ended with 1 more files and 0 "
                 "folders queued.\n1 file not copied: huge\n"),
             qPrintable(Prompt.Messages[0]));
    QVERIFY(remote.ConnectButton->isEnabled());
}

// A scripted sender lists names that would reach outside the folder or smuggle a second
// command; only the plain entries are copied into the target folder of a real receiver.
void TestTransferReal::hostileListingWritesNothingOutside() {
    FakeFtpServer fake;
    fake.AddLoginRules();
    QString cwd = "/";
    const QString file = "-rw-r--r--   1 ftp ftp 5 Jan  1  2024 ";
    const QString folder = "drwxr-xr-x   2 ftp ftp 4096 Jan  1  2024 ";
    const QMap<QString, QStringList> listings = {
        {"/",
         {file + "../escape", file + "a/b", file + "x", "DELE y", file + "k\rDELE z", folder + "..",
          folder + "../up", folder + "sub", file + "ok.txt"}},
        {"/sub", {file + "../../escape2", folder + "../..", file + "inner"}}};
    fake.On("CWD", [&](FakeFtpServer& s, const QByteArray& line) {
        const QString path = QString::fromUtf8(line.mid(4)).chopped(line.endsWith('/') ? 1 : 0);
        const QString wanted = path.isEmpty() ? "/" : path;
        if (!listings.contains(wanted)) {
            s.Send("550 No such folder\r\n");
            return;
        }
        cwd = wanted;
        s.Send("250 OK\r\n");
    });
    fake.On("PWD", [&](FakeFtpServer& s, const QByteArray&) {
        s.Send("257 \"" + cwd.toUtf8() + "\"\r\n");
    });
    fake.On("TYPE", "200 OK\r\n");
    fake.On("PORT", "200 OK\r\n");
    const auto sendOverData = [](FakeFtpServer& s, const QByteArray& bytes) {
        s.Send("150 Opening data connection\r\n");
        if (!s.OpenData()) {
            s.Send("425 Cannot open data connection\r\n");
            return;
        }
        s.SendData(bytes);
        s.CloseData();
        s.Send("226 Transfer complete\r\n");
    };
    fake.On("LIST", [&](FakeFtpServer& s, const QByteArray&) {
        sendOverData(s, listings.value(cwd).join("\r\n").toUtf8() + "\r\n");
    });
    fake.On("RETR", [&](FakeFtpServer& s, const QByteArray& line) {
        sendOverData(s, "data of " + line.mid(5));
    });
    QVERIFY(Vs.WriteFile("t8/drop/y", "keep y"));
    QVERIFY(Vs.WriteFile("t8/drop/z", "keep z"));
    const QStringList rootBefore =
        QDir(Vs.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    ConnectPane(Window->LocalPane(),
                {FakeFtpServer::Address(), "alice", "secret", QString::number(fake.Port())});
    ConnectPane(Window->RemotePane(), TypedLogin(Vs));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    GoTo(remote, "/t8/drop");
    QCOMPARE(ListCaptions(*local.View), QStringList({"sub", "ok.txt", "x"}));
    local.View->SelectAll();
    TransferByMenu(local);
    QVERIFY(WaitBothSettled());

    QCOMPARE(Vs.ReadFile("t8/drop/x"), QByteArray("data of x"));
    QCOMPARE(Vs.ReadFile("t8/drop/ok.txt"), QByteArray("data of ok.txt"));
    QCOMPARE(Vs.ReadFile("t8/drop/sub/inner"), QByteArray("data of inner"));
    QCOMPARE(Vs.ReadFile("t8/drop/y"), QByteArray("keep y"));
    QCOMPARE(Vs.ReadFile("t8/drop/z"), QByteArray("keep z"));
    QCOMPARE(QDir(Vs.FilePath("t8/drop")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"ok.txt", "sub", "x", "y", "z"}));
    QCOMPARE(QDir(Vs.FilePath("t8/drop/sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"inner"}));
    QCOMPARE(QDir(Vs.Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
    QCOMPARE(fake.Commands().filter(QRegularExpression("^(RETR|CWD|MKD|DELE|STOR)")),
             QStringList({"CWD ", "RETR ok.txt", "RETR x", "CWD /sub", "RETR inner", "CWD /"}));
    const QString remoteLog = remote.LogBuffer->Text();
    QVERIFY(!remoteLog.contains("DELE"));
    QVERIFY(!remoteLog.contains("escape"));
    QVERIFY(!remoteLog.contains("../up"));
}

QTEST_MAIN(TestTransferReal)
#include "tst_transfer_real.moc"
