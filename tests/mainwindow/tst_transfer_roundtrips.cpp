// Fewer round trips: the TYPEs of a file go to both servers at once, and a server already in
// the file's type gets none; with the option off the plain sequence stays. Whatever path the
// options take, every file of a copy between servers on TLS gets the same data-link
// protection.

#include "tests/mainwindow/realwalk.h"
#include "tests/support/roundtrips.h"
#include "tests/support/tcprelay.h"
#include "tests/support/testfiles.h"

#include <QTest>

namespace {

constexpr char kPort[] = "PORT 127,0,0,9,4,1";

void AnswerRelayAtOnce(FakeFtpServer& server) {
    server.On("PASV", "227 Entering Passive Mode (127,0,0,9,4,1)\r\n");
    server.On("STOR", "150 Ok to send data.\r\n226 Transfer complete.\r\n");
    server.On("RETR", "150 Opening BINARY mode.\r\n226 Transfer complete.\r\n");
}

// For each STOR or RETR the pane's engine sends: the name and how the data link stands then
// ("f1 SSCN off PROT P"); the replies to SSCN and PROT are in by then, one command at a time.
std::shared_ptr<QStringList> RecordLinkState(HarnessPane& pane) {
    auto seen = std::make_shared<QStringList>();
    const TFtpInfoEvent before = pane.Ftp.OnFtpInfo;
    TFtp* ftp = &pane.Ftp;
    pane.Ftp.OnFtpInfo = [=](QObject* s, FtpInfo info, const QString& text) {
        if (before)
            before(s, info, text);
        if (info != fiSent || !(text.startsWith("STOR ") || text.startsWith("RETR ")))
            return;
        seen->append(QStringLiteral("%1 SSCN %2 PROT %3")
                         .arg(text.mid(5).trimmed(), ftp->SscnOn() ? "on" : "off",
                              ftp->DataProtected() ? "P" : "C"));
    };
    return seen;
}

// Each way a byte crosses a relay in front of a control port: a round trip of twice this, far
// longer than the client takes to answer a reply, so the records show which command waited for
// which reply.
constexpr int kRelayDelayMs = 20;

// A relay in front of a pane's server, on the server's own address, recording the wire.
std::unique_ptr<TcpRelay> DelayedRelay(HarnessPane& pane) {
    const QString host = pane.Ftp.FtpServer();
    auto relay = std::make_unique<TcpRelay>(host, host, pane.Ftp.FtpPort());
    relay->SetDelayMs(kRelayDelayMs);
    relay->RecordWire();
    pane.Ftp.SetFtpPort(relay->Port());
    return relay;
}

// The part of each entry after the name.
QStringList StatesOnly(const QStringList& entries) {
    QStringList states;
    for (const QString& entry : entries)
        states << entry.section(' ', 1);
    return states;
}

} // namespace

class TestTransferRoundTrips : public QObject {
    Q_OBJECT
private slots:
    void typesSentOnlyWhenTheyChange_data();
    void typesSentOnlyWhenTheyChange();
    void bothTypesAtOnce();
    void realPairSendsOneTypePerSide();
    void everyFileTakesTheSameProtection_data();
    void everyFileTakesTheSameProtection();
    void sizeCheckOverlapsTheNextFile_data();
    void sizeCheckOverlapsTheNextFile();
    void realPairChecksSizesWithTheNextFile_data();
    void realPairChecksSizesWithTheNextFile();
    void endWhileASizeIsOwed_data();
    void endWhileASizeIsOwed();
};

void TestTransferRoundTrips::typesSentOnlyWhenTheyChange_data() {
    QTest::addColumn<bool>("fewer");
    QTest::addColumn<QStringList>("sender");
    QTest::addColumn<QStringList>("receiver");
    QTest::newRow("fewer round trips")
        << true
        << QStringList({"TYPE I", kPort, "RETR a.bin", kPort, "RETR b.bin", "TYPE A", kPort,
                        "RETR c.txt", "TYPE I", kPort, "RETR d.bin"})
        << QStringList({"TYPE I", "PASV", "STOR a.bin", "PASV", "STOR b.bin", "TYPE A", "PASV",
                        "STOR c.txt", "TYPE I", "PASV", "STOR d.bin"});
    QTest::newRow("off: every TYPE, one after the other")
        << false
        << QStringList({"TYPE I", kPort, "RETR a.bin", "TYPE I", kPort, "RETR b.bin", "TYPE A",
                        kPort, "RETR c.txt", "TYPE I", kPort, "RETR d.bin"})
        << QStringList({"TYPE I", "PASV", "STOR a.bin", "TYPE I", "PASV", "STOR b.bin", "TYPE A",
                        "PASV", "STOR c.txt", "TYPE I", "PASV", "STOR d.bin"});
}

void TestTransferRoundTrips::typesSentOnlyWhenTheyChange() {
    QFETCH(bool, fewer);
    QFETCH(QStringList, sender);
    QFETCH(QStringList, receiver);
    WalkHarness h;
    h.Window.Prefs.Transfer.FewerRoundTrips = fewer;
    h.Window.Prefs.DefaultMode = 0;
    h.Window.Prefs.AsciiExtensions = QStringList({".txt"});
    for (const char* name : {"a.bin", "b.bin", "c.txt", "d.bin"})
        h.LocalTree.AddFile("/", name);
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    QVERIFY(h.Connect());
    h.Local.Select({"a.bin", "b.bin", "c.txt", "d.bin"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    const QStringList tail = {"CWD /", "LIST"};
    QCOMPARE(WalkHarness::Relayed(h.LocalServer), QStringList({"LIST"}) + sender + tail);
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer), QStringList({"LIST"}) + receiver + tail);
    QVERIFY(h.Walk.LastReport().Empty());
}

// The sender gets its TYPE while the receiver's is still unanswered; PASV waits for both.
void TestTransferRoundTrips::bothTypesAtOnce() {
    WalkHarness h;
    h.Window.Prefs.Transfer.FewerRoundTrips = true;
    h.LocalTree.AddFile("/", "a");
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.RemoteServer.On(
        "TYPE I", [](FakeFtpServer&, const QByteArray&) {}, 1); // answered later
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WaitUntil([&] { return h.RemoteServer.Commands().contains("TYPE I"); },
                      WalkHarness::WaitMs));
    // The sender's 200 is in; nothing may follow until the receiver's.
    QVERIFY(WaitUntil([&] { return h.Local.Ftp.CurrentType() == 1; }, WalkHarness::WaitMs));
    QVERIFY(!h.RemoteServer.Commands().contains("PASV"));
    QCOMPARE(h.Remote.Ftp.CurrentType(), 0); // still ASCII from its listing
    h.RemoteServer.Send("200 Type set\r\n");
    QVERIFY(h.WaitIdle());
    QVERIFY(h.Walk.LastReport().Empty());
    QVERIFY(h.RemoteServer.Commands().contains("STOR a"));
}

// Three files in a row between two real programs: one TYPE I on each side.
void TestTransferRoundTrips::realPairSendsOneTypePerSide() {
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Proftpd, "127.0.0.155");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::PureFtpd, "127.0.0.156");
    const QStringList names = {"x1", "x2", "x3"};
    for (const QString& name : names)
        QVERIFY(from.WriteFile(name, name.toUtf8().repeated(1000)));
    WalkHarness h;
    h.Window.Prefs.Transfer = TTransferOptions();
    PointPaneAt(h.Local, from);
    PointPaneAt(h.Remote, into);
    const auto senderSent = RecordSent(h.Local);
    const auto receiverSent = RecordSent(h.Remote);
    QVERIFY(h.Connect());
    h.Local.Select(names);
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QVERIFY2(h.Walk.LastReport().Empty(), qPrintable(h.Local.Log.join('\n')));
    QCOMPARE(senderSent->count("TYPE I"), 1);
    QCOMPARE(receiverSent->count("TYPE I"), 1);
    for (const QString& name : names) {
        bool ok = false;
        QCOMPARE(into.ReadFile(name, &ok), name.toUtf8().repeated(1000));
    }
}

enum class Link { SscnOnReceiver, ClearAllowed, ClearRefused };

void TestTransferRoundTrips::everyFileTakesTheSameProtection_data() {
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("fewer");
    QTest::addColumn<int>("existing");      // TExistingFiles
    QTest::addColumn<qint64>("onReceiver"); // bytes of f2.bin already there, -1 none
    QTest::addColumn<bool>("refusePasv");   // the receiver refuses PASV: the sender goes passive
    const int overwrite = int(TExistingFiles::Overwrite);
    const int sscn = int(Link::SscnOnReceiver);
    QTest::newRow("SSCN, plain path") << sscn << false << overwrite << qint64(-1) << false;
    QTest::newRow("SSCN, fewer round trips") << sscn << true << overwrite << qint64(-1) << false;
    QTest::newRow("SSCN, fewer round trips, same-size file skipped")
        << sscn << true << int(TExistingFiles::SkipSameSize) << qint64(4096) << false;
    QTest::newRow("SSCN, fewer round trips, shorter file resumed")
        << sscn << true << int(TExistingFiles::ResumeShorter) << qint64(1000) << false;
    QTest::newRow("SSCN, fewer round trips, passive side switched")
        << sscn << true << overwrite << qint64(-1) << true;
    QTest::newRow("clear data allowed, fewer round trips")
        << int(Link::ClearAllowed) << true << overwrite << qint64(-1) << false;
    QTest::newRow("clear data allowed, plain path")
        << int(Link::ClearAllowed) << false << overwrite << qint64(-1) << false;
    QTest::newRow("clear data refused, fewer round trips")
        << int(Link::ClearRefused) << true << overwrite << qint64(-1) << false;
    QTest::newRow("clear data refused, plain path")
        << int(Link::ClearRefused) << false << overwrite << qint64(-1) << false;
}

// pure-ftpd refuses SSCN and proftpd takes it; vsftpd and pure-ftpd take neither SSCN nor
// CPSV, so only clear data is left, if the sites allow it.
void TestTransferRoundTrips::everyFileTakesTheSameProtection() {
    QFETCH(int, link);
    QFETCH(bool, fewer);
    QFETCH(int, existing);
    QFETCH(qint64, onReceiver);
    QFETCH(bool, refusePasv);
    const bool clear = Link(link) == Link::ClearAllowed;
    TlsServerPair pair;
    QString error;
    QVERIFY2(pair.Prepare(clear, &error), qPrintable(error));
    const bool sscn = Link(link) == Link::SscnOnReceiver;
    pair.Into.SetRefusePassive(refusePasv);
    ORVA_REQUIRE_TLS_SERVER(pair.From, sscn ? FtpServerKind::PureFtpd : FtpServerKind::Vsftpd,
                            "127.0.0.157", FtpServerTls::Explicit);
    ORVA_REQUIRE_TLS_SERVER(pair.Into, sscn ? FtpServerKind::Proftpd : FtpServerKind::PureFtpd,
                            "127.0.0.158", FtpServerTls::Explicit);
    const QStringList names = {"f1.bin", "f2.bin", "f3.bin"};
    for (const QString& name : names)
        QVERIFY(pair.From.WriteFile(name, name.toUtf8().repeated(4096 / 6 + 1).left(4096)));
    if (onReceiver >= 0)
        QVERIFY(pair.Into.WriteFile("f2.bin", pair.From.ReadFile("f2.bin").left(onReceiver)));
    WalkHarness h;
    h.Window.Prefs.Transfer.FewerRoundTrips = fewer;
    h.Window.Prefs.Transfer.ExistingFiles = TExistingFiles(existing);
    h.Window.Prefs.Transfer.SwitchPassiveSide = refusePasv;
    PointPaneAtTls(h.Local, pair.From);
    PointPaneAtTls(h.Remote, pair.Into);
    h.Local.ClearRelay = h.Remote.ClearRelay = clear;
    const auto sent = RecordLinkState(h.Local);
    const auto stored = RecordLinkState(h.Remote);
    QVERIFY(h.Connect());
    h.Local.Select(names);
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY2(h.WaitIdle(), qPrintable(h.Local.Log.join('\n')));

    if (Link(link) == Link::ClearRefused) {
        // Refused once, refused for every file: nothing goes over the link.
        QCOMPARE(*sent, QStringList());
        QCOMPARE(*stored, QStringList());
        QCOMPARE(h.Walk.LastReport().FailedFiles, names);
        QCOMPARE(SizeOnDisk(pair.Into, "f3.bin"), -1);
        return;
    }
    const int relayed = existing == int(TExistingFiles::SkipSameSize) ? 2 : 3;
    QCOMPARE(sent->size(), relayed);
    QCOMPARE(stored->size(), relayed);
    const QString senderState = clear ? "SSCN off PROT C" : "SSCN off PROT P";
    const QString receiverState = clear ? "SSCN off PROT C" : "SSCN on PROT P";
    QCOMPARE(StatesOnly(*sent), QStringList(relayed, senderState));
    QCOMPARE(StatesOnly(*stored), QStringList(relayed, receiverState));
    QVERIFY2(h.Walk.LastReport().Empty(), qPrintable(h.Local.Log.join('\n')));
    QCOMPARE(h.Local.Log.filter("takes the passive side").size(), refusePasv ? 1 : 0);
    for (const QString& name : names)
        QCOMPARE(pair.Into.ReadFile(name), pair.From.ReadFile(name));
}

void TestTransferRoundTrips::sizeCheckOverlapsTheNextFile_data() {
    QTest::addColumn<bool>("fewer");
    QTest::addColumn<QString>("shortFile"); // the receiver's SIZE says 4 bytes, not 5
    QTest::addColumn<QList<int>>("steps");  // round trips from one STOR to the next
    // SIZE with the next PASV, PORT, RETR, STOR on RETR's preliminary reply.
    QTest::newRow("fewer round trips") << true << QString() << QList<int>{4, 4, 4};
    QTest::newRow("fewer round trips, second file short") << true << "b.bin" << QList<int>{4, 4, 4};
    QTest::newRow("fewer round trips, last file short") << true << "d.bin" << QList<int>{4, 4, 4};
    // SIZE, TYPE on each side, PASV, PORT, RETR, STOR.
    QTest::newRow("off: in series") << false << QString() << QList<int>{7, 7, 7};
    QTest::newRow("off: in series, second file short") << false << "b.bin" << QList<int>{7, 7, 7};
}

// The sizes of a file are asked for together with the next file's PASV; a size that differs
// still fails its own file, by name, while the next one is under way.
void TestTransferRoundTrips::sizeCheckOverlapsTheNextFile() {
    QFETCH(bool, fewer);
    QFETCH(QString, shortFile);
    QFETCH(QList<int>, steps);
    const QStringList names = {"a.bin", "b.bin", "c.bin", "d.bin"};
    WalkHarness h;
    h.Window.Prefs.Transfer.FewerRoundTrips = fewer;
    h.Window.Prefs.Transfer.VerifySize = true;
    constexpr char kFeat[] = "211-Features:\r\n SIZE\r\n211 End\r\n";
    for (FakeFtpServer* server : {&h.LocalServer, &h.RemoteServer}) {
        AnswerRelayAtOnce(*server);
        server->On("FEAT", kFeat);
    }
    for (const QString& name : names) {
        h.LocalTree.AddFile("/", name);
        h.LocalServer.On("SIZE " + name.toUtf8(), "213 5\r\n");
        h.RemoteServer.On("SIZE " + name.toUtf8(), name == shortFile ? "213 4\r\n" : "213 5\r\n");
    }
    const auto toSender = DelayedRelay(h.Local);
    const auto toReceiver = DelayedRelay(h.Remote);
    QVERIFY(h.Connect());
    h.Local.Select(names);
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());

    const QList<TCommandDepth> depths = CommandDepths({toSender.get(), toReceiver.get()});
    QCOMPARE(Steps(DepthsOf(depths, 1, "STOR ")), steps);
    // Every file was checked on both servers, the last one before the copy went back.
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer).filter(QRegularExpression("^SIZE ")).size(), 4);
    QCOMPARE(
        WalkHarness::Relayed(h.RemoteServer).mid(WalkHarness::Relayed(h.RemoteServer).size() - 3),
        QStringList({"SIZE d.bin", "CWD /", "LIST"}));
    const QStringList failed = shortFile.isEmpty() ? QStringList() : QStringList{shortFile};
    QCOMPARE(h.Walk.LastReport().FailedFiles, failed);
    QCOMPARE(h.Walk.FilesCopied(), 4 - int(failed.size()));
    if (!shortFile.isEmpty())
        QVERIFY2(
            h.Local.Log.contains("Not copied: " + shortFile +
                                 " (4 bytes on the receiving server, 5 on the sending server)"),
            qPrintable(h.Local.Log.join('\n')));
}

void TestTransferRoundTrips::realPairChecksSizesWithTheNextFile_data() {
    QTest::addColumn<int>("sender");
    QTest::addColumn<int>("receiver");
    QTest::addColumn<int>("step"); // 0: not counted
    using K = FtpServerKind;
    // SIZE with the next PASV (pure-ftpd: and its PRET), PORT, RETR, STOR on RETR's 150.
    QTest::newRow("pyftpdlib -> vsftpd") << int(K::Pyftpdlib) << int(K::Vsftpd) << 4;
    QTest::newRow("vsftpd -> pure-ftpd") << int(K::Vsftpd) << int(K::PureFtpd) << 4;
    QTest::newRow("pure-ftpd -> proftpd") << int(K::PureFtpd) << int(K::Proftpd) << 4;
    // pyftpdlib connects a listing's data link on PORT: its STOR goes with the RETR, and
    // behind a relay the sender's data may reach it before that STOR, which it drops. It
    // takes the SIZE and the next PASV together straight from the client.
    QTest::newRow("proftpd -> pyftpdlib") << int(K::Proftpd) << int(K::Pyftpdlib) << 0;
}

// Each program as the receiver that gets SIZE and the next PASV together: every file byte for
// byte, each checked, four round trips from one STOR to the next.
void TestTransferRoundTrips::realPairChecksSizesWithTheNextFile() {
    QFETCH(int, sender);
    QFETCH(int, receiver);
    QFETCH(int, step);
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind(sender), "127.0.0.161");
    ORVA_REQUIRE_SERVER(into, FtpServerKind(receiver), "127.0.0.162");
    const QStringList names = {"r1.bin", "r2.bin", "r3.bin", "r4.bin"};
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(from.WriteFile(names[i], Noise(1024 + i, quint32(i))));
    WalkHarness h;
    h.Window.Prefs.Transfer = TTransferOptions();
    h.Window.Prefs.Transfer.ShowProgress = false; // its own login would add records
    PointPaneAt(h.Local, from);
    PointPaneAt(h.Remote, into);
    const auto toSender = step > 0 ? DelayedRelay(h.Local) : nullptr;
    const auto toReceiver = step > 0 ? DelayedRelay(h.Remote) : nullptr;
    const auto receiverSent = RecordSent(h.Remote);
    auto wire = std::make_shared<QStringList>();
    for (HarnessPane* p : {&h.Local, &h.Remote}) {
        const TFtpInfoEvent before = p->Ftp.OnFtpInfo;
        const QString tag = p == &h.Local ? "S " : "R ";
        p->Ftp.OnFtpInfo = [=](QObject* o, FtpInfo i, const QString& t) {
            if (i == fiSent || i == fiReceived)
                wire->append(tag + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000) +
                             " " + t.trimmed());
            if (before)
                before(o, i, t);
        };
    }
    QVERIFY(h.Connect());
    h.Local.Select(names);
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QVERIFY2(h.Walk.LastReport().Empty(), qPrintable(h.Local.Log.join('\n')));
    QCOMPARE(h.Walk.FilesCopied(), 4);
    QCOMPARE(receiverSent->filter(QRegularExpression("^SIZE r[1-4]\\.bin$")).size(), 4);
    if (step > 0) {
        const QList<TCommandDepth> depths = CommandDepths({toSender.get(), toReceiver.get()});
        QCOMPARE(Steps(DepthsOf(depths, 1, "STOR ")), QList<int>(3, step));
    }
    for (const QString& name : names)
        QCOMPARE(into.ReadFile(name), from.ReadFile(name));
}

enum class OwedEnd { StopSizeAgrees, StopSizeDiffers, ReceiverDrops };

void TestTransferRoundTrips::endWhileASizeIsOwed_data() {
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("copied");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("logged"); // the stop's summary, or the end's line
    // c.bin had its PASV only: not started, as d.bin.
    QTest::newRow("stop, the owed size agrees")
        << int(OwedEnd::StopSizeAgrees) << 2 << QStringList()
        << "Transfer stopped: 2 files copied; 2 files and 0 folders not started";
    QTest::newRow("stop, the owed size differs")
        << int(OwedEnd::StopSizeDiffers) << 1 << QStringList{"b.bin"}
        << "Transfer stopped: 1 file copied; 2 files and 0 folders not started";
    // b.bin is not known to be whole, c.bin was under way.
    QTest::newRow("the receiver's session ends")
        << int(OwedEnd::ReceiverDrops) << 1 << QStringList{"b.bin", "c.bin"}
        << "Transfer ended: the Remote server's session ended";
}

// b.bin's SIZE and c.bin's PASV are both out when the copy is stopped or the receiver goes
// away: each file is accounted for once, as what its replies showed.
void TestTransferRoundTrips::endWhileASizeIsOwed() {
    QFETCH(int, end);
    QFETCH(int, copied);
    QFETCH(QStringList, failed);
    QFETCH(QString, logged);
    const QStringList names = {"a.bin", "b.bin", "c.bin", "d.bin"};
    WalkHarness h;
    h.Window.Prefs.Transfer.FewerRoundTrips = true;
    h.Window.Prefs.Transfer.VerifySize = true;
    constexpr char kFeat[] = "211-Features:\r\n SIZE\r\n211 End\r\n";
    for (FakeFtpServer* server : {&h.LocalServer, &h.RemoteServer}) {
        AnswerRelayAtOnce(*server);
        server->On("FEAT", kFeat);
        server->On("SIZE", "213 5\r\n");
    }
    h.RemoteServer.On(
        "SIZE b.bin", [](FakeFtpServer&, const QByteArray&) {}, 1); // answered below
    h.RemoteServer.On(
        "PASV", [](FakeFtpServer&, const QByteArray&) {}, 1); // c.bin's, answered below
    h.RemoteServer.On("PASV", "227 Entering Passive Mode (127,0,0,9,4,1)\r\n", 2);
    for (const QString& name : names)
        h.LocalTree.AddFile("/", name);
    QVERIFY(h.Connect());
    h.Local.Select(names);
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WaitUntil([&] { return h.RemoteServer.Commands().count("PASV") == 3; },
                      WalkHarness::WaitMs));
    QCOMPARE(h.RemoteServer.Commands().mid(h.RemoteServer.Commands().size() - 2),
             QStringList({"SIZE b.bin", "PASV"}));
    if (OwedEnd(end) == OwedEnd::ReceiverDrops) {
        h.RemoteServer.CloseControl();
    } else {
        QVERIFY(h.Walk.Stop());
        h.RemoteServer.Send(OwedEnd(end) == OwedEnd::StopSizeAgrees ? "213 5\r\n" : "213 4\r\n");
        h.RemoteServer.Send("227 Entering Passive Mode (127,0,0,9,4,1)\r\n");
    }
    QVERIFY(WaitUntil([&] { return !h.Walk.Busy(); }, WalkHarness::WaitMs));
    QCOMPARE(h.Walk.FilesCopied(), copied);
    QCOMPARE(h.Walk.LastReport().FailedFiles, failed);
    QVERIFY2(h.Local.Log.contains(logged), qPrintable(h.Local.Log.join('\n')));
    QVERIFY(!h.LocalServer.Commands().contains("RETR c.bin"));
}

QTEST_GUILESS_MAIN(TestTransferRoundTrips)
#include "tst_transfer_roundtrips.moc"
