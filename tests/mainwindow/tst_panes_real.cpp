// Both panes against real FTP servers of two different programs on their own loopback
// addresses: connecting through the connect dialog (a typed host and a stored site), the login
// in the log, the listing in the list, navigation, refused folder changes, disconnecting, and
// sessions that end on their own (unresolvable host, refused login).

#include "components/icons.h"
#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "panefixture.h"
#include "sites/settings.h"
#include "tests/support/ftpservers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;
constexpr qint64 kBigSize = 5LL * 1024 * 1024 * 1024; // a sparse file: no disk is used

QString StatusText(const PaneSession& pane) {
    return pane.StatusPanel0->Text();
}

// A port on `address` with nothing listening on it.
quint16 ClosedPort(const QString& address) {
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

int IndexOf(const TOrvaListView& list, const QString& caption) {
    return ListCaptions(list).indexOf(caption);
}

} // namespace

class TestPanesReal : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void bothPanesConnectAndList();
    void doubleClickBackspaceAndPathCombo();
    void eachServerKindListsAndNavigates_data();
    void eachServerKindListsAndNavigates();
    void refusedFolderChangeStaysIdle();
    void refusedLinkShowsServerReply();
    void linksFollowShowLinks();
    void ntServerListingInUnixLayout();
    void disconnectAndReconnect();
    void unresolvableHostResetsPane();
    void refusedLoginResetsPane();
    void refusedConnectionIsLogged();
    void idleSessionClosedByTheServerIsLogged();
    void rawCommands();

private:
    bool PrepareTree(RealFtpServer& server);
    void ConnectPane(PaneSession& pane, const PaneLogin& login) {
        ConnectThroughDialog(Prompt, pane, login);
    }
    bool WaitIdle(PaneSession& pane) { return WaitPaneIdle(pane, kWaitMs); }
    void DoubleClick(PaneSession& pane, const QString& caption);
    void TypePath(PaneSession& pane, const QString& path, Qt::Key enter = Qt::Key_Return);

    RealFtpServer Py; // Local pane: pyftpdlib on 127.0.0.2
    RealFtpServer Vs; // Remote pane: vsftpd on 127.0.0.3
};

void TestPanesReal::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ORVA_REQUIRE_SERVER(Py, FtpServerKind::Pyftpdlib, "127.0.0.2");
    ORVA_REQUIRE_SERVER(Vs, FtpServerKind::Vsftpd, "127.0.0.3");
    QVERIFY(PrepareTree(Py));
    QVERIFY(PrepareTree(Vs));
}

bool TestPanesReal::PrepareTree(RealFtpServer& server) {
    bool ok = server.MakeDir("pub/incoming/new") && server.MakeDir("docs") &&
              server.WriteFile("pub/readme.txt", "read me\n") &&
              server.WriteFile("a.txt", QByteArray(1000, 'a')) &&
              server.WriteFile("big.iso", "x") && server.MakeDir("nt") &&
              server.WriteFile("nt/owner.txt", "1234");
    ok = ok && QFile::resize(server.FilePath("big.iso"), kBigSize);
    ok = ok && ::symlink("pub", server.FilePath("to-pub").toLocal8Bit().constData()) == 0;
    // A link to a file and one to a folder, where no other test lists.
    ok = ok && ::symlink("../readme.txt",
                         server.FilePath("pub/incoming/to-file").toLocal8Bit().constData()) == 0;
    ok = ok &&
         ::symlink("new", server.FilePath("pub/incoming/to-dir").toLocal8Bit().constData()) == 0;
    return ok;
}

void TestPanesReal::init() {
    QVERIFY(Open({1000, 600}, WindowWait::Active));
}

void TestPanesReal::cleanup() {
    Close();
}

void TestPanesReal::cleanupTestCase() {
    Py.Stop();
    Vs.Stop();
}

void TestPanesReal::DoubleClick(PaneSession& pane, const QString& caption) {
    const int row = IndexOf(*pane.View, caption);
    QVERIFY2(row >= 0, qPrintable(caption));
    QWidget* viewport = pane.View->DetailsView()->viewport();
    const QPoint at = RowCentre(pane, row);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

// A click into the path box, the path typed over the old one, Enter: the keys go to the
// widget that has the focus, as a person's do.
void TestPanesReal::TypePath(PaneSession& pane, const QString& path, Qt::Key enter) {
    // The connect dialog was the active window last.
    Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Window.get()));
    QTest::mouseClick(pane.PathCombo->lineEdit(), Qt::LeftButton);
    pane.PathCombo->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), path);
    QCOMPARE(pane.PathCombo->currentText(), path);
    QTest::keyClick(QApplication::focusWidget(), enter);
}

void TestPanesReal::bothPanesConnectAndList() {
    TfrmMain& w = *Window;
    PaneSession& local = w.LocalPane();
    PaneSession& remote = w.RemotePane();
    // The Remote pane's server is a stored site.
    Site site{"work", Vs.Address(), Vs.Port(), Vs.User(), Vs.Password(), ""};
    w.SettingsFiles().WriteSite(site);
    w.SettingsFiles().AppendSite(site.Name);

    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    ConnectPane(remote, {"work", "", "", ""});
    QVERIFY(WaitIdle(remote));
    QCOMPARE(Prompt.ModalCount, 2);

    QCOMPARE(w.LocalSiteName(), QString());
    QCOMPARE(w.RemoteSiteName(), QString("work"));
    QCOMPARE(local.HeaderPanel->text(), Py.Address());
    QCOMPARE(remote.HeaderPanel->text(), QString("work"));
    for (PaneSession* pane : {&local, &remote}) {
        const QString log = pane->LogBuffer->Text();
        const RealFtpServer& server = pane == &local ? Py : Vs;
        QVERIFY2(log.contains("USER " + server.User()), qPrintable(log));
        QVERIFY2(log.contains("\nPASS xxxxxx\n"), qPrintable(log));
        QVERIFY(!log.contains(server.Password()));
        QVERIFY2(log.contains("\nLIST -al\n"), qPrintable(log));
        QVERIFY(!log.contains('\r'));
        QCOMPARE(pane->PathCombo->currentText(), QString("/"));
        QVERIFY(pane->PathCombo->isEnabled());
        QVERIFY(pane->DisconnectButton->isEnabled());
        // Logged in, the connect button offers to switch the pane to another site.
        QVERIFY(pane->ConnectButton->isEnabled());
        QVERIFY(pane->ConnectButton->toolTip().startsWith("Connect to another site"));
        QCOMPARE(pane->View->Cursor(), Qt::ArrowCursor);
        // Folders first, then links, then files; "." and ".." never shown.
        QCOMPARE(ListCaptions(*pane->View),
                 QStringList({"docs", "nt", "pub", "to-pub", "a.txt", "big.iso"}));
        QCOMPARE(pane->View->ItemImageIndex(IndexOf(*pane->View, "to-pub")), 1);
        QCOMPARE(pane->View->ItemImageIndex(IndexOf(*pane->View, "pub")), 0);
        QCOMPARE(pane->View->ItemSubItems(IndexOf(*pane->View, "a.txt")).value(0),
                 QString("1,000"));
        // Far beyond 32 bits, shown as it is.
        QCOMPARE(pane->View->ItemSubItems(IndexOf(*pane->View, "big.iso")).value(0),
                 QString("5,368,709,120"));
        QCOMPARE(pane->FtpClient->ServerType(), ftpstUNIX);
        QCOMPARE(pane->PropertyRecords().size(), 6);
    }
    const QString record =
        local.PropertyRecords().filter(QRegularExpression("^a\\.txt\\*")).value(0);
    QVERIFY2(record.startsWith("a.txt*1000*") && record.endsWith("*-rw-r--r-- "),
             qPrintable(record));
    QVERIFY(local.LogBuffer->Text() != remote.LogBuffer->Text());
    // What the Local pane's log shows of the client's side of the dialogue, in order. This
    // server refuses the restart probe in ASCII mode ("501 Resuming transfers not allowed"),
    // so no "REST 0" follows it. FEAT's feature lines are reply lines too.
    QStringList sent;
    for (const QString& line : local.LogBuffer->Text().split('\n')) {
        if (!QRegularExpression("^(\\d\\d\\d| )").match(line).hasMatch())
            sent.append(line.startsWith("PORT ") ? QString("PORT") : line);
    }
    QCOMPARE(sent,
             QStringList({"USER " + Py.User(), "PASS xxxxxx", "SYST", "REST 100", "CWD ", "FEAT",
                          "OPTS UTF8 ON", "OPTS UTF8 ON refused: 501 Invalid argument.", "PWD",
                          "TYPE A", "PORT", "LIST -al"}));
}

void TestPanesReal::doubleClickBackspaceAndPathCombo() {
    PaneSession& local = Window->LocalPane();
    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));

    DoubleClick(local, "pub");
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/pub"));
    QCOMPARE(ListCaptions(*local.View), QStringList({"incoming", "readme.txt"}));

    // A double click on a file starts no transfer while the other pane is not connected.
    DoubleClick(local, "readme.txt");
    QCOMPARE(local.Activity, paIdle);

    QTest::keyClick(local.View->DetailsView(), Qt::Key_Backspace);
    QCOMPARE(local.Activity, paChangingDirectory);
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/"));

    // A path typed into the combo and Enter.
    TypePath(local, "/pub/incoming/new");
    QCOMPARE(local.Activity, paChangingDirectory);
    QCOMPARE(local.View->Cursor(), Qt::WaitCursor);
    QVERIFY(!local.PathCombo->isEnabled());
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/pub/incoming/new"));
    QCOMPARE(local.View->ItemCount(), 0);

    // The drop-down lists the ancestors; choosing one goes there.
    local.PathCombo->showPopup();
    QStringList items;
    for (int i = 0; i < local.PathCombo->count(); ++i)
        items.append(local.PathCombo->itemText(i));
    QCOMPARE(items, QStringList({"/pub/incoming", "/pub", "/"}));
    QCOMPARE(local.PathCombo->currentText(), QString("/pub/incoming/new"));
    QAbstractItemView* popup = local.PathCombo->view();
    const QRect rect = popup->visualRect(popup->model()->index(1, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, rect.center());
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/pub"));
    QCOMPARE(ListCaptions(*local.View), QStringList({"incoming", "readme.txt"}));
    QVERIFY(local.LogBuffer->Text().contains("\nCWD /pub\n"));
    // The ancestors are gone with the drop-down.
    QTRY_COMPARE_WITH_TIMEOUT(local.PathCombo->count(), 0, kWaitMs);
    QCOMPARE(local.PathCombo->currentText(), QString("/pub"));
}

void TestPanesReal::eachServerKindListsAndNavigates_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::newRow("pyftpdlib") << int(FtpServerKind::Pyftpdlib) << "";
    QTest::newRow("vsftpd") << int(FtpServerKind::Vsftpd) << "";
    QTest::newRow("pure-ftpd") << int(FtpServerKind::PureFtpd) << "127.0.0.4";
    QTest::newRow("proftpd") << int(FtpServerKind::Proftpd) << "127.0.0.5";
}

void TestPanesReal::eachServerKindListsAndNavigates() {
    QFETCH(int, kind);
    QFETCH(QString, address);
    RealFtpServer own;
    RealFtpServer* server = kind == int(FtpServerKind::Pyftpdlib) ? &Py
                            : kind == int(FtpServerKind::Vsftpd)  ? &Vs
                                                                  : &own;
    if (server == &own) {
        ORVA_REQUIRE_SERVER(own, FtpServerKind(kind), address);
        QVERIFY(PrepareTree(own));
    }
    PaneSession& remote = Window->RemotePane();
    ConnectPane(remote, TypedLogin(*server));
    QVERIFY(WaitIdle(remote));
    QCOMPARE(ListCaptions(*remote.View),
             QStringList({"docs", "nt", "pub", "to-pub", "a.txt", "big.iso"}));
    QCOMPARE(remote.View->ItemSubItems(IndexOf(*remote.View, "big.iso")).value(0),
             QString("5,368,709,120"));
    DoubleClick(remote, "pub");
    QVERIFY(WaitIdle(remote));
    QCOMPARE(remote.PathCombo->currentText(), QString("/pub"));
    QCOMPARE(ListCaptions(*remote.View), QStringList({"incoming", "readme.txt"}));
    QTest::keyClick(remote.View->DetailsView(), Qt::Key_Backspace);
    QVERIFY(WaitIdle(remote));
    QCOMPARE(remote.PathCombo->currentText(), QString("/"));
    // An empty folder: whatever "." and ".." the server lists, nothing is shown.
    DoubleClick(remote, "docs");
    QVERIFY(WaitIdle(remote));
    QCOMPARE(remote.PathCombo->currentText(), QString("/docs"));
    QCOMPARE(remote.View->ItemCount(), 0);
    QTest::mouseClick(remote.DisconnectButton, Qt::LeftButton);
    QCOMPARE(remote.Activity, paNotConnected);
}

void TestPanesReal::refusedFolderChangeStaysIdle() {
    PaneSession& remote = Window->RemotePane();
    ConnectPane(remote, TypedLogin(Vs));
    QVERIFY(WaitIdle(remote));
    DoubleClick(remote, "docs");
    QVERIFY(WaitIdle(remote));
    QCOMPARE(remote.PathCombo->currentText(), QString("/docs"));
    TypePath(remote, "/no/such/folder", Qt::Key_Enter);
    // Idle again, with the server's refusal in the status bar.
    QVERIFY(QTest::qWaitFor([&] { return remote.Activity == paIdle; }, kWaitMs));
    QVERIFY2(StatusText(remote).startsWith("550 "), qPrintable(StatusText(remote)));
    // The server's own folder, as its PWD reports it.
    QCOMPARE(remote.PathCombo->currentText(), QString("/docs"));
    QCOMPARE(remote.FtpClient->InitialDirectory(), QString("/docs"));
    QVERIFY(remote.LogBuffer->Text().contains("\n550 "));
    QCOMPARE(remote.View->ItemCount(), 0);
    QVERIFY(remote.PathCombo->isEnabled());
}

// A link to a file cannot be entered: the server's reply stays in the status bar until the
// next action. Links are drawn as files with a link mark until one is entered.
void TestPanesReal::refusedLinkShowsServerReply() {
    PaneSession& local = Window->LocalPane();
    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    TypePath(local, "/pub/incoming");
    QVERIFY(WaitIdle(local));
    QCOMPARE(ListCaptions(*local.View), QStringList({"new", "to-dir", "to-file"}));
    const auto picture = [&](const QString& caption) {
        return local.View->ItemPictureIndex(IndexOf(*local.View, caption));
    };
    QCOMPARE(picture("new"), int(iiFolder));
    QCOMPARE(picture("to-file"), int(iiLinkedDocument));
    QCOMPARE(picture("to-dir"), int(iiLinkedDocument));

    // After a long session the log is full: every new line pushes the oldest out.
    QString history;
    for (int i = 0; i < 600; ++i)
        history += QStringLiteral("200 earlier reply %1\r\n").arg(i);
    Window->AppendLogText(local, history);
    DoubleClick(local, "to-file");
    QVERIFY(QTest::qWaitFor([&] { return local.Activity == paIdle; }, kWaitMs));
    QCOMPARE(StatusText(local), QString("550 Not a directory."));
    QVERIFY(local.LogBuffer->Text().contains("\nCWD to-file\n550 Not a directory.\n"));
    QCOMPARE(local.PathCombo->currentText(), QString("/pub/incoming"));
    // Looking around is no action: a click on an entry leaves the reply in place.
    QTreeView* view = local.View->DetailsView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    QCOMPARE(StatusText(local), QString("550 Not a directory."));

    // The next change of folder replaces it; the entered link is a folder from then on.
    DoubleClick(local, "to-dir");
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/pub/incoming/to-dir"));
    QTest::keyClick(local.View->DetailsView(), Qt::Key_Backspace);
    QVERIFY(WaitIdle(local));
    QCOMPARE(picture("to-dir"), int(iiLinkedFolder));
    QCOMPARE(picture("to-file"), int(iiLinkedDocument));
    // The kind used by the double-click and the transfers stays a link.
    QCOMPARE(local.View->ItemImageIndex(IndexOf(*local.View, "to-file")), int(iiLinkedFolder));
}

void TestPanesReal::linksFollowShowLinks() {
    TfrmMain& w = *Window;
    PaneSession& local = w.LocalPane();
    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    QVERIFY(IndexOf(*local.View, "to-pub") >= 0);
    w.findChild<QAction*>("mnuShowLinks")->trigger();
    // Nothing happens before the next listing.
    QVERIFY(IndexOf(*local.View, "to-pub") >= 0);
    w.RefreshPane(local);
    QVERIFY(WaitIdle(local));
    QCOMPARE(ListCaptions(*local.View), QStringList({"docs", "nt", "pub", "a.txt", "big.iso"}));
    QCOMPARE(local.PropertyRecords().filter("to-pub").size(), 0);
    w.findChild<QAction*>("mnuShowLinks")->trigger();
    w.RefreshPane(local);
    QVERIFY(WaitIdle(local));
    // A link is entered like a folder.
    DoubleClick(local, "to-pub");
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.PathCombo->currentText(), QString("/to-pub"));
    QCOMPARE(ListCaptions(*local.View), QStringList({"incoming", "readme.txt"}));
}

void TestPanesReal::ntServerListingInUnixLayout() {
    TfrmMain& w = *Window;
    PaneSession& local = w.LocalPane();
    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    // Taken for an NT server: its UNIX-style lines are read in the NT layout (names cut from
    // the fourth word on) and get no property records.
    local.FtpClient->SetServerType(ftpstWinNT);
    w.RefreshPane(local);
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.View->ItemCount(), 6);
    QVERIFY(!ListCaptions(*local.View).contains("a.txt"));
    QCOMPARE(local.PropertyRecords().size(), 0);
    QCOMPARE(local.FtpClient->ServerType(), ftpstWinNT);
    // A first line naming "owner" switches the session to the UNIX layout.
    TypePath(local, "/nt");
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.FtpClient->ServerType(), ftpstUNIX);
    QCOMPARE(ListCaptions(*local.View), QStringList({"owner.txt"}));
    QCOMPARE(local.PropertyRecords().size(), 1);
}

void TestPanesReal::disconnectAndReconnect() {
    PaneSession& local = Window->LocalPane();
    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    QTest::mouseClick(local.DisconnectButton, Qt::LeftButton);
    QCOMPARE(StatusText(local), QString("Not connected"));
    QCOMPARE(local.Activity, paNotConnected);
    QCOMPARE(local.View->ItemCount(), 0);
    QCOMPARE(local.PathCombo->currentText(), QString());
    QVERIFY(!local.PathCombo->isEnabled());
    QCOMPARE(local.HeaderPanel->text(), QString());
    QVERIFY(local.ConnectButton->isEnabled());
    QVERIFY(!local.DisconnectButton->isEnabled());

    ConnectPane(local, TypedLogin(Py));
    QVERIFY(WaitIdle(local));
    QCOMPARE(local.View->ItemCount(), 6);
    QCOMPARE(local.PathCombo->currentText(), QString("/"));
    // The log was emptied by the new connection (ClearWindow is on by default).
    QCOMPARE(local.LogBuffer->Text().count("PASS xxxxxx"), 1);
}

void TestPanesReal::unresolvableHostResetsPane() {
    PaneSession& remote = Window->RemotePane();
    ConnectPane(remote, {"no..such.host", "", "", ""});
    QVERIFY(QTest::qWaitFor(
        [&] {
            return StatusText(remote) == "Unable to resolve host no..such.host" &&
                   remote.ConnectButton->isEnabled();
        },
        kWaitMs));
    QVERIFY(!remote.DisconnectButton->isEnabled());
    QCOMPARE(remote.Activity, paNotConnected);
    QCOMPARE(remote.HeaderPanel->text(), QString());
    QCOMPARE(remote.View->Cursor(), Qt::ArrowCursor);
    QCOMPARE(Window->LocalPane().Activity, paNotConnected);
}

void TestPanesReal::refusedLoginResetsPane() {
    PaneSession& local = Window->LocalPane();
    TFtp& ftp = *local.FtpClient;
    // The status after every engine report, in order.
    QStringList seen;
    const TFtpErrorEvent onError = ftp.OnFtpError;
    const TFtpInfoEvent onInfo = ftp.OnFtpInfo;
    ftp.OnFtpError = [&](QObject* s, FtpError e, const QString& a) {
        onError(s, e, a);
        seen.append(StatusText(local));
    };
    ftp.OnFtpInfo = [&](QObject* s, FtpInfo i, const QString& a) {
        onInfo(s, i, a);
        if (seen.isEmpty() || seen.last() != StatusText(local))
            seen.append(StatusText(local));
    };
    PaneLogin login = TypedLogin(Py);
    login.Password = "wrong";
    ConnectPane(local, login);
    QVERIFY(QTest::qWaitFor([&] { return local.ConnectButton->isEnabled(); }, kWaitMs));
    // The server's refusal stays: the end of the session does not cover it.
    const QString refusal = "Access denied: 530 Authentication failed.";
    const int denied = seen.indexOf(refusal);
    QVERIFY2(denied >= 0, qPrintable(seen.join(" | ")));
    QCOMPARE(seen.mid(denied), QStringList({refusal}));
    QCOMPARE(StatusText(local), refusal);
    QCOMPARE(local.Activity, paNotConnected);
    QVERIFY(!local.DisconnectButton->isEnabled());
    QCOMPARE(local.HeaderPanel->text(), QString());
    QVERIFY(local.LogBuffer->Text().contains("\n530 "));
}

void TestPanesReal::rawCommands() {
    TfrmMain& w = *Window;
    PaneSession& local = w.LocalPane();
    PaneSession& remote = w.RemotePane();
    ConnectPane(local, TypedLogin(Py));
    ConnectPane(remote, TypedLogin(Vs));
    QVERIFY(WaitIdle(local));
    QVERIFY(WaitIdle(remote));
    Prompt.InputAnswers = {{true, "U do 86420"}, {true, "U do 86420"}, {true, "NOOP"}};
    w.findChild<QAction*>("LocalRaw1")->trigger();
    QCOMPARE(Prompt.Messages, QStringList({"Recursive Delete Enabled"}));
    w.findChild<QAction*>("RemoteRaw1")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return remote.LogBuffer->Text().contains("\nU do 86420\n5"); },
                            kWaitMs));
    w.findChild<QAction*>("LocalRaw1")->trigger();
    QVERIFY(
        QTest::qWaitFor([&] { return local.LogBuffer->Text().contains("\nNOOP\n200"); }, kWaitMs));
    QVERIFY(!local.LogBuffer->Text().contains("U do"));
    // The raw command changes neither activity nor status.
    QCOMPARE(StatusText(local), QString("Idle"));
    QCOMPARE(StatusText(remote), QString("Idle"));
}

// Nothing listens on the port: the status says so and the log names where it tried.
void TestPanesReal::refusedConnectionIsLogged() {
    PaneSession& local = Window->LocalPane();
    PaneLogin login = TypedLogin(Py);
    login.Port = QString::number(ClosedPort(Py.Address()));
    ConnectPane(local, login);
    QVERIFY(QTest::qWaitFor([&] { return StatusText(local) == "Connection Refused"; }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return local.ConnectButton->isEnabled(); }, kWaitMs));
    const QString line = "Connection refused by " + Py.Address() + ":" + login.Port;
    QCOMPARE(local.LogBuffer->Text().count(line), 1);
    QCOMPARE(StatusText(local), QString("Connection Refused"));
}

// vsftpd ends a session idle for a second: the pane ends its session and the log says which
// server closed it, each time.
void TestPanesReal::idleSessionClosedByTheServerIsLogged() {
    RealFtpServer idle;
    idle.SetIdleTimeout(1);
    ORVA_REQUIRE_SERVER(idle, FtpServerKind::Vsftpd, "127.0.0.166");
    PaneSession& remote = Window->RemotePane();
    ConnectPane(remote, TypedLogin(idle));
    QVERIFY(WaitIdle(remote));
    // Reconnected once after the first close; the second, soon after, ends the session.
    QVERIFY(QTest::qWaitFor(
        [&] { return remote.Activity == paNotConnected && remote.ConnectButton->isEnabled(); },
        kWaitMs));
    const QString log = remote.LogBuffer->Text();
    const QString line =
        QStringLiteral("The server %1:%2 closed the session").arg(idle.Address()).arg(idle.Port());
    QVERIFY2(log.count(line) == 2, qPrintable(log.right(600)));
    QVERIFY(log.contains("Connection lost again; not reconnecting"));
    QVERIFY(remote.ConnectButton->isEnabled());
}

QTEST_MAIN(TestPanesReal)
#include "tst_panes_real.moc"
