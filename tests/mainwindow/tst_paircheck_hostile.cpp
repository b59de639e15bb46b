// The pair check against scripted servers that misbehave: a passive reply naming a host the
// other server must not be sent to, a malformed one, a server silent to STOR and to ABOR, one
// that drops the session mid-probe. The other server never gets a PORT it should not, and the
// check ends within its bounds.

#include "engine/ftp.h"
#include "mainwindow/paircheck.h"
#include "tests/support/fakeftpserver.h"
#include "tests/support/waituntil.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int kProbeWaitMs = 300;
constexpr int kReplyTimeoutMs = 1000;
constexpr int kWaitMs = 15000;

enum class Fault { ReservedAddress, MalformedPasv, SilentTransfer, DroppedOnStor };

QByteArray PasvReply(quint16 port) {
    return QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
        .arg(port / 256)
        .arg(port % 256)
        .toLatin1();
}

// Both servers play the same fault, whichever is passive.
void Script(FakeFtpServer& server, Fault fault) {
    server.AddLoginRules();
    server.On("DELE", "250 deleted\r\n");
    server.On("PORT", "200 PORT ok\r\n");
    // The active side's listing starts and never ends; its ABOR is never answered.
    server.On("LIST", "150 listing\r\n");
    server.On("ABOR", [](FakeFtpServer&, const QByteArray&) {});
    switch (fault) {
    case Fault::ReservedAddress:
        server.On("PASV", "227 Entering Passive Mode (224,0,0,1,200,10)\r\n");
        break;
    case Fault::MalformedPasv:
        server.On("PASV", "227 Entering Passive Mode (127,0,0,1,300)\r\n");
        break;
    case Fault::SilentTransfer:
        server.On("PASV", [](FakeFtpServer& s, const QByteArray&) {
            s.Send(PasvReply(s.ListenPassive()));
        });
        server.On("STOR", [](FakeFtpServer&, const QByteArray&) {});
        break;
    case Fault::DroppedOnStor:
        server.On("PASV", [](FakeFtpServer& s, const QByteArray&) {
            s.Send(PasvReply(s.ListenPassive()));
        });
        server.On("STOR", [](FakeFtpServer& s, const QByteArray&) { s.CloseControl(); });
        break;
    }
}

TPairCheckSite SiteOf(const FakeFtpServer& server, const QString& name) {
    TPairCheckSite site;
    site.Profile.Host = FakeFtpServer::Address();
    site.Profile.Port = server.Port();
    site.Profile.User = QStringLiteral("alice");
    site.Profile.Password = QStringLiteral("secret");
    site.Folder = QStringLiteral("/");
    site.Name = name;
    return site;
}

} // namespace

class TestPairCheckHostile : public QObject {
    Q_OBJECT
private slots:
    void fault_data();
    void fault();
    void laterLoginRefused_data();
    void laterLoginRefused();
};

void TestPairCheckHostile::fault_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("refused"); // each probe's refusal
    QTest::addColumn<bool>("portsSent");  // the active servers were sent PORT
    QTest::addColumn<int>("deletes");     // DELE of the probe file on each server
    QTest::newRow("passive reply names a multicast host")
        << int(Fault::ReservedAddress) << "the %1 server's passive address 224.0.0.1 was not used"
        << false << 0;
    QTest::newRow("malformed passive reply") << int(Fault::MalformedPasv) << "PASV" << false << 0;
    QTest::newRow("silent to STOR and to ABOR")
        << int(Fault::SilentTransfer) << "the data connection" << true << 1;
    QTest::newRow("session dropped on STOR")
        << int(Fault::DroppedOnStor) << "the data connection" << true << 1;
}

void TestPairCheckHostile::fault() {
    QFETCH(int, fault);
    QFETCH(QString, refused);
    QFETCH(bool, portsSent);
    QFETCH(int, deletes);
    FakeFtpServer left;
    FakeFtpServer right;
    Script(left, Fault(fault));
    Script(right, Fault(fault));
    TPairCheck check(SiteOf(left, "left"), SiteOf(right, "right"), true);
    check.SetProbeWaitMs(kProbeWaitMs);
    check.SetReplyTimeoutMs(kReplyTimeoutMs);
    bool done = false;
    check.OnDone = [&done](QObject*) { done = true; };
    QElapsedTimer clock;
    clock.start();
    check.Start();
    QVERIFY(WaitUntil([&] { return done; }, kWaitMs));
    // Two probes of at most a probe bound and an ABOR bound each, logins and the deletes.
    QVERIFY2(clock.elapsed() < 4 * kProbeWaitMs + 3000,
             qPrintable(QString::number(clock.elapsed())));

    const TPairCheckResult& result = check.Result();
    QVERIFY(result.FirstWorking() == nullptr);
    QCOMPARE(result.Probes.size(), 2);
    for (const TPairProbe& probe : result.Probes) {
        const QString expected = refused.contains("%1")
                                     ? refused.arg(probe.PassiveSide == 0 ? "left" : "right")
                                     : refused;
        QVERIFY2(probe.Refused.startsWith(expected), qPrintable(probe.Refused));
    }
    for (const FakeFtpServer* server : {&left, &right}) {
        QCOMPARE(!server->Commands().filter(QRegularExpression("^PORT ")).isEmpty(), portsSent);
        QCOMPARE(server->Commands().filter(QRegularExpression("^DELE \\.orvafxp-check-")).size(),
                 deletes);
    }
    QVERIFY(!result.LeftBehind[0] && !result.LeftBehind[1]);
    QVERIFY(!check.Running());
}

void TestPairCheckHostile::laterLoginRefused_data() {
    QTest::addColumn<bool>("storSent"); // the first probe got as far as the STOR
    QTest::addColumn<QString>("refused");
    QTest::addColumn<int>("logins"); // the right server's connections
    QTest::newRow("PORT refused first") << false << "PORT" << 2;
    // The probe file's delete asks for one more login, refused too: the check still ends.
    QTest::newRow("silent STOR first") << true << "the data connection" << 3;
}

// Each probe logs in afresh: a server that refuses a later login ends the probes, not the
// check, and the report says what was left untried.
void TestPairCheckHostile::laterLoginRefused() {
    QFETCH(bool, storSent);
    QFETCH(QString, refused);
    QFETCH(int, logins);
    FakeFtpServer left;
    FakeFtpServer right;
    Script(left, Fault::SilentTransfer);
    Script(right, Fault::SilentTransfer);
    if (!storSent)
        left.On("PORT", "500 Illegal PORT command.\r\n");
    right.On("PASS", "530 Login incorrect.\r\n");
    right.On("PASS", "230 logged in\r\n", 1);
    TPairCheck check(SiteOf(left, "left"), SiteOf(right, "right"), true);
    check.SetProbeWaitMs(kProbeWaitMs);
    check.SetReplyTimeoutMs(kReplyTimeoutMs);
    bool done = false;
    check.OnDone = [&done](QObject*) { done = true; };
    check.Start();
    QVERIFY(WaitUntil([&] { return done; }, kWaitMs));
    const TPairCheckResult& result = check.Result();
    QCOMPARE(result.Probes.size(), 1);
    QCOMPARE(result.Probes[0].Refused, refused);
    QCOMPARE(result.Unfinished,
             QStringLiteral("the right server refused a new login (530 Login incorrect.)"));
    const QString report = PairCheckReport(result);
    QVERIFY2(report.startsWith("None of the ways tried works.") &&
                 report.contains("Not every way was tried: the right server refused a new login"),
             qPrintable(report));
    QCOMPARE(right.Connections(), logins);
    QCOMPARE(right.Commands().filter(QRegularExpression("^STOR ")).size(), storSent ? 1 : 0);
    // The server never took the STOR: its file is not claimed to be left there.
    QVERIFY(!result.LeftBehind[0] && !result.LeftBehind[1]);
}

QTEST_GUILESS_MAIN(TestPairCheckHostile)
#include "tst_paircheck_hostile.moc"
