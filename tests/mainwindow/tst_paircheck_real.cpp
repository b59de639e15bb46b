// The pair check against real server programs: servers as they ship refuse both ways and the
// report names each one's setting; a pair where only one way works gets that way remembered,
// and the next copy between the two logins asks the right server for PASV at once. Neither
// server keeps the probe file.

#include "mainwindow/copy_task.h"
#include "mainwindow/paircheck.h"
#include "mainwindow/pairmemory.h"
#include "mainwindow/queue_runner.h"
#include "tests/mainwindow/realwalk.h"
#include "tests/support/testfiles.h"
#include "tests/support/waituntil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kCheckWaitMs = 30000;
// A probe whose data connection is refused without a word ends after this.
constexpr int kProbeWaitMs = 3000;

// How a server of a row is started: its site-to-site settings as they ship, or allowed.
enum class Fxp { Shipped, Allowed, PassiveOnly };

void ApplyFxp(RealFtpServer& server, Fxp fxp) {
    server.SetRefuseForeignPort(fxp != Fxp::Allowed);
    server.SetRefuseForeignPassive(fxp == Fxp::Shipped);
}

TPairCheckSite SiteOf(const RealFtpServer& server, const QString& name) {
    TPairCheckSite site;
    site.Profile.Host = server.Address();
    site.Profile.Port = server.Port();
    site.Profile.User = server.User();
    site.Profile.Password = server.Password();
    site.Folder = QStringLiteral("/");
    site.Name = name;
    return site;
}

QStringList EntriesOf(const RealFtpServer& server) {
    return QDir(server.Root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The passive and active commands a session sent before its first STOR or RETR, without their
// arguments: how the copy's data connection was set up.
QStringList DataSetUp(const QStringList& sent) {
    QStringList words;
    for (const QString& line : sent) {
        const QString word = line.section(QLatin1Char(' '), 0, 0).toUpper();
        if (word == QLatin1String("STOR") || word == QLatin1String("RETR"))
            break;
        if (QStringList{"PASV", "EPSV", "PORT", "EPRT"}.contains(word))
            words.append(word);
    }
    return words;
}

struct CheckRun {
    QTemporaryDir Settings;
    TPairMemory Memory{Settings.filePath("orvafxp-pairs.ini")};
    TPairCheckSite Sites[2];
    std::unique_ptr<TPairCheck> Check;
    bool Done = false;
    QStringList Log;
    QStringList Sent; // the commands alone, "1: EPSV"

    CheckRun(const RealFtpServer& left, const RealFtpServer& right)
        : Sites{SiteOf(left, "left"), SiteOf(right, "right")} {
        Make();
    }
    // The check over Sites as they are now.
    void Make() {
        Check = std::make_unique<TPairCheck>(Sites[0], Sites[1], true);
        Check->SetPairMemory(&Memory);
        Check->SetProbeWaitMs(kProbeWaitMs);
        // Longer than a probe's bound: the bound's ABOR is what ends a silent probe.
        Check->SetReplyTimeoutMs(2 * kProbeWaitMs);
        Check->OnDone = [this](QObject*) { Done = true; };
        Check->OnLogLine = [this](int side, bool sent, const QString& line) {
            const QString entry = QString::number(side) + QLatin1String(": ") + line;
            Log.append(entry);
            if (sent)
                Sent.append(entry);
        };
    }
    bool Run() {
        Check->Start();
        return WaitUntil([this] { return Done; }, kCheckWaitMs);
    }
};

} // namespace

class TestPairCheckReal : public QObject {
    Q_OBJECT
private slots:
    void refusingPair_data();
    void refusingPair();
    void oneWayRemembered();
    void tlsPair_data();
    void tlsPair();
    void queueGoesTheRememberedWay();
    void ipv6Pair();
    void mixedFamilies();
};

void TestPairCheckReal::refusingPair_data() {
    QTest::addColumn<int>("leftKind");
    QTest::addColumn<int>("leftFxp");
    QTest::addColumn<int>("rightKind");
    QTest::addColumn<int>("rightFxp");
    QTest::addColumn<QStringList>("named");
    const int vsftpd = int(FtpServerKind::Vsftpd);
    const int pyftpdlib = int(FtpServerKind::Pyftpdlib);
    const int pureFtpd = int(FtpServerKind::PureFtpd);
    const int shipped = int(Fxp::Shipped);
    const int allowed = int(Fxp::Allowed);
    // The right server is passive first.
    QTest::newRow("both as shipped: each refuses the PORT")
        << vsftpd << shipped << pyftpdlib << shipped
        << QStringList{"port_promiscuous=YES", "permit_foreign_addresses = True"};
    QTest::newRow("vsftpd as shipped: its PORT and its passive port refused")
        << vsftpd << shipped << pyftpdlib << allowed
        << QStringList{"port_promiscuous=YES", "pasv_promiscuous=YES", "Bad IP connecting"};
    QTest::newRow("pyftpdlib as shipped: its passive port and its PORT refused")
        << vsftpd << allowed << pyftpdlib << shipped
        << QStringList{"Rejected data connection from foreign address",
                       "Rejected data connection to foreign address",
                       "permit_foreign_addresses = True"};
    QTest::newRow("proftpd with AllowForeignAddress off: passive port and PORT refused")
        << vsftpd << allowed << int(FtpServerKind::Proftpd) << shipped
        << QStringList{"Illegal PORT command", "\"AllowForeignAddress on\" in proftpd.conf"};
    // pure-ftpd says nothing at all to a foreign connection to its passive port.
    QTest::newRow("pure-ftpd as shipped: silent passive port, PORT refused")
        << vsftpd << allowed << pureFtpd << shipped
        << QStringList{"left the data connection unanswered", "I won't open a connection",
                       "-w (AllowUserFXP yes)"};
}

void TestPairCheckReal::refusingPair() {
    QFETCH(int, leftKind);
    QFETCH(int, leftFxp);
    QFETCH(int, rightKind);
    QFETCH(int, rightFxp);
    QFETCH(QStringList, named);
    RealFtpServer left;
    RealFtpServer right;
    ApplyFxp(left, Fxp(leftFxp));
    ApplyFxp(right, Fxp(rightFxp));
    ORVA_REQUIRE_SERVER(left, FtpServerKind(leftKind), "127.0.0.221");
    ORVA_REQUIRE_SERVER(right, FtpServerKind(rightKind), "127.0.0.222");
    QVERIFY(left.WriteFile("kept", Noise(300, 1)));
    const QStringList leftBefore = EntriesOf(left);
    const QStringList rightBefore = EntriesOf(right);
    CheckRun run(left, right);
    // A way an earlier check found is forgotten once no way works.
    QVERIFY(
        run.Memory.Remember(run.Check->LoginId(0), run.Check->LoginId(1), run.Check->LoginId(1)));

    QVERIFY2(run.Run(), qPrintable(run.Log.join('\n')));
    const TPairCheckResult& result = run.Check->Result();
    const QString report = PairCheckReport(result);
    qInfo("%s", qPrintable(report));
    QVERIFY2(result.FirstWorking() == nullptr, qPrintable(report));
    QCOMPARE(result.Probes.size(), 2);
    const TServerProgram programs[] = {TServerProgram::Pyftpdlib, TServerProgram::Vsftpd,
                                       TServerProgram::PureFtpd, TServerProgram::Proftpd};
    QCOMPARE(result.Programs[0], programs[leftKind]);
    QCOMPARE(result.Programs[1], programs[rightKind]);
    QVERIFY2(report.startsWith("No site-to-site copy works"), qPrintable(report));
    for (const QString& text : named)
        QVERIFY2(report.contains(text), qPrintable(text + " not in:\n" + report));
    QCOMPARE(run.Memory.PassiveLogin(run.Check->LoginId(0), run.Check->LoginId(1)), QString());
    QCOMPARE(EntriesOf(left), leftBefore);
    QCOMPARE(EntriesOf(right), rightBefore);
}

// vsftpd takes foreign connections to its passive port but no foreign PORT, pyftpdlib both:
// only vsftpd passive works. A copy from vsftpd to pyftpdlib would ask the receiver for PASV
// and send vsftpd a PORT it refuses; with the check's finding the sender goes passive at once.
void TestPairCheckReal::oneWayRemembered() {
    RealFtpServer left;
    RealFtpServer right;
    ApplyFxp(left, Fxp::PassiveOnly);
    ApplyFxp(right, Fxp::Allowed);
    ORVA_REQUIRE_SERVER(left, FtpServerKind::Vsftpd, "127.0.0.221");
    ORVA_REQUIRE_SERVER(right, FtpServerKind::Pyftpdlib, "127.0.0.222");
    const QByteArray bytes = Noise(20000, 7);
    QVERIFY(left.WriteFile("data.bin", bytes));
    const QStringList leftBefore = EntriesOf(left);
    const QStringList rightBefore = EntriesOf(right);
    CheckRun run(left, right);

    QVERIFY2(run.Run(), qPrintable(run.Log.join('\n')));
    const TPairCheckResult& result = run.Check->Result();
    const QString report = PairCheckReport(result);
    const TPairProbe* working = result.FirstWorking();
    QVERIFY2(working != nullptr, qPrintable(report + '\n' + run.Log.join('\n')));
    QCOMPARE(working->PassiveSide, 0);
    QCOMPARE(result.Probes.size(), 2);
    QCOMPARE(result.Probes[0].RefusingSide, 0);
    QCOMPARE(result.Probes[0].Refused, QStringLiteral("PORT"));
    QVERIFY2(report.contains("the left server passive") && report.contains("port_promiscuous"),
             qPrintable(report));
    QCOMPARE(run.Memory.PassiveLogin(run.Check->LoginId(1), run.Check->LoginId(0)),
             run.Check->LoginId(0));
    QCOMPARE(EntriesOf(left), leftBefore);
    QCOMPARE(EntriesOf(right), rightBefore);

    // The copy, read from the file as a restarted program would, with no second try of the
    // other side: only the remembered way can work.
    const TPairMemory reread(run.Settings.filePath("orvafxp-pairs.ini"));
    WalkHarness h;
    h.Window.Pairs = &reread;
    PointPaneAt(h.Local, left);
    PointPaneAt(h.Remote, right);
    QVERIFY(h.Connect());
    const auto senderSent = RecordSent(h.Local);
    const auto receiverSent = RecordSent(h.Remote);
    h.Local.Select({"data.bin"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY2(WaitUntil([&] { return h.Idle(); }, kCheckWaitMs), qPrintable(h.Local.Log.join('\n')));
    bool ok = false;
    QVERIFY2(right.ReadFile("data.bin", &ok) == bytes && ok, qPrintable(h.Local.Log.join('\n')));
    QCOMPARE(DataSetUp(*senderSent), QStringList{"PASV"});
    QCOMPARE(DataSetUp(*receiverSent), QStringList{"PORT"});
}

void TestPairCheckReal::tlsPair_data() {
    QTest::addColumn<int>("leftKind");
    QTest::addColumn<int>("rightKind");
    QTest::addColumn<bool>("clearAllowed");
    QTest::addColumn<int>("working"); // the link of the way found
    // proftpd takes "SSCN ON" and, with the other's certificate signed by a CA it trusts, is
    // the TLS client of the data link; vsftpd and pyftpdlib refuse SSCN.
    QTest::newRow("proftpd pair: protected link")
        << int(FtpServerKind::Proftpd) << int(FtpServerKind::Proftpd) << false
        << int(TProbeLink::Protected);
    QTest::newRow("vsftpd and pyftpdlib: no SSCN, clear data")
        << int(FtpServerKind::Vsftpd) << int(FtpServerKind::Pyftpdlib) << true
        << int(TProbeLink::Clear);
}

void TestPairCheckReal::tlsPair() {
    QFETCH(int, leftKind);
    QFETCH(int, rightKind);
    QFETCH(bool, clearAllowed);
    QFETCH(int, working);
    TlsServerPair pair;
    QString error;
    QVERIFY2(pair.Prepare(clearAllowed, &error), qPrintable(error));
    ORVA_REQUIRE_TLS_SERVER(pair.From, FtpServerKind(leftKind), "127.0.0.221",
                            FtpServerTls::Explicit);
    ORVA_REQUIRE_TLS_SERVER(pair.Into, FtpServerKind(rightKind), "127.0.0.222",
                            FtpServerTls::Explicit);
    const QStringList leftBefore = EntriesOf(pair.From);
    const QStringList rightBefore = EntriesOf(pair.Into);
    CheckRun run(pair.From, pair.Into);
    for (int side = 0; side < 2; ++side) {
        run.Sites[side].Profile.TlsMode = tmExplicit;
        run.Sites[side].Profile.Fingerprint =
            (side == 0 ? pair.From : pair.Into).CertificateFingerprint();
    }
    run.Make();

    QVERIFY2(run.Run(), qPrintable(run.Log.join('\n')));
    const TPairCheckResult& result = run.Check->Result();
    const QString report = PairCheckReport(result);
    qInfo("%s", qPrintable(report));
    QCOMPARE(result.Probes.size(), 4);
    const TPairProbe* found = result.FirstWorking();
    QVERIFY2(found != nullptr, qPrintable(report + '\n' + run.Log.join('\n')));
    QCOMPARE(int(found->Link), working);
    QCOMPARE(EntriesOf(pair.From), leftBefore);
    QCOMPARE(EntriesOf(pair.Into), rightBefore);
}

// The queue's copy tasks read the same memory: with vsftpd refusing a foreign PORT and no second
// try of the other side, a queued file from vsftpd to pyftpdlib arrives only when the runner's
// tasks ask the sender for PASV at once.
void TestPairCheckReal::queueGoesTheRememberedWay() {
    RealFtpServer left;
    RealFtpServer right;
    ApplyFxp(left, Fxp::PassiveOnly);
    ApplyFxp(right, Fxp::Allowed);
    ORVA_REQUIRE_SERVER(left, FtpServerKind::Vsftpd, "127.0.0.221");
    ORVA_REQUIRE_SERVER(right, FtpServerKind::Pyftpdlib, "127.0.0.222");
    const QByteArray bytes = Noise(30000, 9);
    QVERIFY(left.WriteFile("queued.bin", bytes));
    QTemporaryDir dir;
    TPairMemory memory(dir.filePath("orvafxp-pairs.ini"));
    const QString leftId = PairLoginId(left.Address(), left.Port(), left.User());
    QVERIFY(
        memory.Remember(leftId, PairLoginId(right.Address(), right.Port(), right.User()), leftId));
    auto login = [](const RealFtpServer& server) {
        TQueueSiteLogin site;
        site.Profile.Host = server.Address();
        site.Profile.Port = server.Port();
        site.Profile.User = server.User();
        site.Profile.Password = server.Password();
        return site;
    };
    const QMap<QString, TQueueSiteLogin> sites = {{"From", login(left)}, {"Into", login(right)}};
    TQueueModel model(std::make_unique<TQueueStore>(dir.filePath(kQueueFileName)));
    TQueueRunner runner(model, [&sites](const TQueueSite& site) -> std::optional<TQueueSiteLogin> {
        if (!sites.contains(site.Name))
            return std::nullopt;
        return sites.value(site.Name);
    });
    Settings settings;
    settings.Transfer.SwitchPassiveSide = false;
    runner.SetSettings(settings);
    runner.SetPairMemory(&memory);
    QString finished;
    QStringList log;
    runner.OnFinished = [&finished](const QString& text) { finished = text; };
    runner.OnLog = [&log](const QString& line) { log.append(line); };
    runner.OnTaskCreated = [](TCopyTask& task) { task.SetReplyTimeoutMs(8000); };
    TQueueItem item;
    item.Source = {true, "From"};
    item.SourcePath = "/queued.bin";
    item.Target = {true, "Into"};
    item.TargetPath = "/queued.bin";
    model.Add({item});
    runner.Start();
    QVERIFY2(QTest::qWaitFor([&] { return !finished.isEmpty(); }, kCheckWaitMs),
             qPrintable(log.join('\n')));
    bool ok = false;
    QVERIFY2(right.ReadFile("queued.bin", &ok) == bytes && ok,
             qPrintable(finished + '\n' + log.join('\n')));
    QCOMPARE(model.Item(0).State, TQueueState::Done);
}

// On IPv6 the probe is EPSV on the passive server and EPRT with its control address to the
// other, as the copy does it.
void TestPairCheckReal::ipv6Pair() {
    RealFtpServer left;
    RealFtpServer right;
    ORVA_REQUIRE_SERVER(left, FtpServerKind::Vsftpd, "::1");
    ORVA_REQUIRE_SERVER(right, FtpServerKind::Pyftpdlib, "::1");
    const QStringList leftBefore = EntriesOf(left);
    const QStringList rightBefore = EntriesOf(right);
    CheckRun run(left, right);
    QVERIFY2(run.Run(), qPrintable(run.Log.join('\n')));
    const TPairCheckResult& result = run.Check->Result();
    const TPairProbe* working = result.FirstWorking();
    QVERIFY2(working != nullptr, qPrintable(PairCheckReport(result)));
    QCOMPARE(working->PassiveSide, 1);
    // Both ways, each in turn passive.
    const QStringList dataSetUp = run.Sent.filter(QRegularExpression("^.: (PASV|PORT|EPSV|EPRT)"));
    QCOMPARE(dataSetUp.size(), 4);
    QCOMPARE(dataSetUp[0], QStringLiteral("1: EPSV"));
    QVERIFY2(QRegularExpression("^0: EPRT \\|2\\|::1\\|\\d+\\|$").match(dataSetUp[1]).hasMatch(),
             qPrintable(dataSetUp.join('\n')));
    QCOMPARE(dataSetUp[2], QStringLiteral("0: EPSV"));
    QVERIFY2(QRegularExpression("^1: EPRT \\|2\\|::1\\|\\d+\\|$").match(dataSetUp[3]).hasMatch(),
             qPrintable(dataSetUp.join('\n')));
    QCOMPARE(EntriesOf(left), leftBefore);
    QCOMPARE(EntriesOf(right), rightBefore);
}

// A server on IPv4 and one on IPv6 cannot reach each other's data port: nothing is probed.
void TestPairCheckReal::mixedFamilies() {
    RealFtpServer left;
    RealFtpServer right;
    ORVA_REQUIRE_SERVER(left, FtpServerKind::Pyftpdlib, "::1");
    ORVA_REQUIRE_SERVER(right, FtpServerKind::Pyftpdlib, "127.0.0.222");
    CheckRun run(left, right);
    QVERIFY2(run.Run(), qPrintable(run.Log.join('\n')));
    const TPairCheckResult& result = run.Check->Result();
    QVERIFY(result.Probes.isEmpty());
    QVERIFY2(PairCheckReport(result).startsWith("Site-to-site test not made: No direct copy "
                                                "between the Local server (IPv6, ::1)"),
             qPrintable(PairCheckReport(result)));
    QVERIFY2(run.Sent.filter(QRegularExpression("^.: (PASV|PORT|EPSV|EPRT|STOR)")).isEmpty(),
             qPrintable(run.Sent.join('\n')));
}

QTEST_GUILESS_MAIN(TestPairCheckReal)
#include "tst_paircheck_real.moc"
