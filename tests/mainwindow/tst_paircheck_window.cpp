// "Test site-to-site" in the window: offered only once both panes are logged in, chosen from
// the Commands menu, run over sessions of its own (the panes' sessions stay idle and logged
// in), its report shown through the prompt and its finding kept beside the settings file.

#include "engine/ftp.h"
#include "mainwindow/pairmemory.h"
#include "mainwindow/panelog.h"
#include "tests/mainwindow/panefixture.h"
#include "tests/support/ftpservers.h"

#include <QTest>

namespace {
constexpr int kCheckWaitMs = 30000;
} // namespace

class TestPairCheckWindow : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void offeredOnceBothLoggedIn();

private:
    void ConnectPane(PaneSession& pane, const RealFtpServer& server);
    QAction* TestCommand() const;

    RealFtpServer Left;
    RealFtpServer Right;
};

void TestPairCheckWindow::initTestCase() {
    // vsftpd takes foreign connections to its passive port, not a foreign PORT: only the
    // left server passive works.
    Left.SetRefuseForeignPort(true);
    ORVA_REQUIRE_SERVER(Left, FtpServerKind::Vsftpd, "127.0.0.223");
    ORVA_REQUIRE_SERVER(Right, FtpServerKind::Pyftpdlib, "127.0.0.224");
}

void TestPairCheckWindow::cleanupTestCase() {
    Close();
    Left.Stop();
    Right.Stop();
}

QAction* TestPairCheckWindow::TestCommand() const {
    return Window->findChild<QAction*>("mnuTestPair");
}

void TestPairCheckWindow::ConnectPane(PaneSession& pane, const RealFtpServer& server) {
    ConnectOnce(Prompt, pane, TypedLogin(server));
    QVERIFY(WaitPaneIdle(pane));
}

void TestPairCheckWindow::offeredOnceBothLoggedIn() {
    QVERIFY(Open({1000, 600}));
    QAction* command = TestCommand();
    QVERIFY(command != nullptr);
    QVERIFY(!command->isEnabled());
    QCOMPARE(command->toolTip(), QStringLiteral("Connect the left pane first"));
    ConnectPane(Window->LocalPane(), Left);
    QVERIFY(!command->isEnabled());
    QCOMPARE(command->toolTip(), QStringLiteral("Connect the right pane first"));
    ConnectPane(Window->RemotePane(), Right);
    QTRY_VERIFY_WITH_TIMEOUT(command->isEnabled(), 5000);

    QMenu* menu = Window->findChild<QMenu*>("mnuCommands");
    QVERIFY(menu != nullptr && menu->actions().contains(command));
    menu->popup(Window->mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(command).center());
    QVERIFY(Window->RunningPairCheck() != nullptr);
    QVERIFY(!command->isEnabled()); // one test at a time
    QCOMPARE(command->toolTip(), QStringLiteral("Wait until the running site-to-site test has "
                                                "ended"));

    QVERIFY(QTest::qWaitFor([this] { return !Prompt.Messages.isEmpty(); }, kCheckWaitMs));
    QCOMPARE(Prompt.Messages.size(), 1);
    const QString report = Prompt.Messages.front();
    QVERIFY2(report.startsWith("Site-to-site copies work with the left server passive"),
             qPrintable(report));
    QVERIFY2(report.contains("port_promiscuous=YES"), qPrintable(report));
    QTRY_VERIFY_WITH_TIMEOUT(command->isEnabled(), 5000);
    QVERIFY(Window->RunningPairCheck() == nullptr);

    // The panes' own sessions took no part: still logged in and idle; the probe's STOR is in
    // the passive server's pane as the test's own line, never as the pane's.
    for (PaneSession* pane : {&Window->LocalPane(), &Window->RemotePane()}) {
        QVERIFY(pane->FtpClient->Connected());
        QCOMPARE(pane->Activity, paIdle);
        const QStringList log = pane->LogBuffer->Text().split('\n');
        QVERIFY2(log.filter(QRegularExpression("^STOR ")).isEmpty(), qPrintable(log.join('\n')));
        for (const RealFtpServer* server : {&Left, &Right})
            QVERIFY2(log.filter(server->Password()).isEmpty(), "a password in the log");
    }
    QVERIFY(!Window->LocalPane()
                 .LogBuffer->Text()
                 .split('\n')
                 .filter(QRegularExpression("^\\[test\\] STOR \\.orvafxp-check-"))
                 .isEmpty());

    // Read again from the file, as the next start of the program would.
    const TPairMemory memory(PairMemoryPath(Dir->filePath("orvafxp.ini")));
    const QString left = PairLoginId(Left.Address(), Left.Port(), Left.User());
    const QString right = PairLoginId(Right.Address(), Right.Port(), Right.User());
    QCOMPARE(memory.PassiveLogin(right, left), left);
}

QTEST_MAIN(TestPairCheckWindow)
#include "tst_paircheck_window.moc"
