// Stop against real server programs: in the middle of a large file and in the middle of a tree
// of many small ones, each pair of programs back in its base folders, listed and idle within
// two seconds, the log saying how far the copy got. Against scripted servers: the file in
// flight counted as the receiver holds it, a server that closes during the stop, and a server
// whose reply trickles, which Stop ends after its bound.

#include "mainwindow/transfer_stop.h"
#include "tests/mainwindow/realwalk.h"
#include "tests/support/tcprelay.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

constexpr qint64 kBigFile = 200LL * 1024 * 1024;
constexpr int kTreeFiles = 500;
constexpr int kStopBoundMs = 2000;
// The sender of the large file is throttled so that the stop falls in its middle.
constexpr qint64 kThrottle = 16LL * 1024 * 1024;

} // namespace

class TestTransferStop : public QObject {
    Q_OBJECT
private slots:
    void stopInTheMiddleOfALargeFile_data() { AddServerPairs(); }
    void stopInTheMiddleOfALargeFile();
    void stopInTheMiddleOfATree_data() { AddServerPairs(); }
    void stopInTheMiddleOfATree();
    void stopSummary_data();
    void stopSummary();
    void stopWithoutTransferIsRefused();
    void fileInFlightCountedAsTheReceiverHoldsIt_data();
    void fileInFlightCountedAsTheReceiverHoldsIt();
    void stopDuringACheckCountsTheFile_data();
    void stopDuringACheckCountsTheFile();
    void serverClosingDuringAborStillGivesTheSummary_data();
    void serverClosingDuringAborStillGivesTheSummary();
    void stopAtTheRestartLeavesNoRestartMarker();
    void stopBeforeTheSenderAgreedSparesTheReceiversFile();
    void stopBoundEndsATricklingSession();
    void stopBoundEndsTheWaitOfAPaneLeftAlone();
    void stopBoundEndsARealServerBehindATricklingRelay();
    void relayThatNeverEndsFailsTheFile();
};

namespace {

// Stops the walk and waits for both panes idle; the time it took in ms, or -1.
qint64 StopAndTime(WalkHarness& h) {
    QElapsedTimer timer;
    timer.start();
    if (!h.Walk.Stop())
        return -1;
    if (!WaitUntil([&] { return h.Idle(); }, WalkHarness::WaitMs))
        return -1;
    return timer.elapsed();
}

// Stop bound of the scripted tests, and the trickle of a reply that never ends.
constexpr int kTestStopBoundMs = 800;
constexpr int kTrickleMs = 100;

// A reply that starts and then sends one more line every kTrickleMs for as long as the test
// runs: every byte restarts the engine's reply timer, so only Stop's own bound ends it.
struct Trickle {
    QTimer Drip;
    void Start(FakeFtpServer& server, const QByteArray& first) {
        server.Send(first);
        QObject::connect(&Drip, &QTimer::timeout, [&server] { server.Send(" MDTM\r\n"); });
        Drip.start(kTrickleMs);
    }
};

} // namespace

void TestTransferStop::stopInTheMiddleOfALargeFile() {
    QFETCH(int, sender);
    QFETCH(int, receiver);
    RealFtpServer from;
    RealFtpServer into;
    from.SetRateLimit(kThrottle);
    ORVA_REQUIRE_SERVER(from, FtpServerKind(sender), "127.0.0.141");
    ORVA_REQUIRE_SERVER(into, FtpServerKind(receiver), "127.0.0.142");
    QVERIFY(from.WriteFile("big.bin", QByteArray(kBigFile, 'x')));
    WalkHarness h;
    PointPaneAt(h.Local, from);
    PointPaneAt(h.Remote, into);
    QVERIFY(h.Connect());
    h.Local.Select({"big.bin"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WaitUntil([&] { return SizeOnDisk(into, "big.bin") > 0; }, WalkHarness::WaitMs));
    const int listingsBefore = h.Listings;

    const qint64 ms = StopAndTime(h);
    QVERIFY2(ms >= 0, qPrintable(h.Local.Log.join('\n')));
    QVERIFY2(ms < kStopBoundMs, qPrintable(QString::number(ms)));
    qInfo("stopped in %lld ms", ms);
    QVERIFY(SizeOnDisk(into, "big.bin") < kBigFile);
    QVERIFY(h.Local.Log.contains("Transfer stopped: 0 files copied; 0 files and 0 folders not "
                                 "started; cut short: big.bin"));
    // Both panes listed afresh in their base folders, nothing left queued.
    QCOMPARE(h.Listings, listingsBefore + 2);
    QCOMPARE(h.Local.Path, QString("/"));
    QCOMPARE(h.Remote.Path, QString("/"));
    QVERIFY(h.Queues.SourceFileQueue.isEmpty());
    QCOMPARE(h.Window.Titles.last(), QString("OrvaFXP"));
    QVERIFY(h.Local.Ftp.Connected() && h.Remote.Ftp.Connected());
}

void TestTransferStop::stopInTheMiddleOfATree() {
    QFETCH(int, sender);
    QFETCH(int, receiver);
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind(sender), "127.0.0.143");
    ORVA_REQUIRE_SERVER(into, FtpServerKind(receiver), "127.0.0.144");
    const QByteArray kib(1024, 'k');
    for (int i = 0; i < kTreeFiles; ++i)
        QVERIFY(from.WriteFile(QStringLiteral("tree/f%1").arg(i, 3, 10, QChar('0')), kib));
    QVERIFY(from.WriteFile("tree/sub/deeper", kib));
    WalkHarness h;
    PointPaneAt(h.Local, from);
    PointPaneAt(h.Remote, into);
    QVERIFY(h.Connect());
    h.Local.Select({"tree"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WaitUntil([&] { return SizeOnDisk(into, "tree/f010") == 1024; }, WalkHarness::WaitMs));

    const qint64 ms = StopAndTime(h);
    QVERIFY2(ms >= 0, qPrintable(h.Local.Log.join('\n')));
    QVERIFY2(ms < kStopBoundMs, qPrintable(QString::number(ms)));
    const int copied = h.Walk.FilesCopied();
    QVERIFY2(copied >= 10 && copied < kTreeFiles, qPrintable(QString::number(copied)));
    QCOMPARE(SizeOnDisk(into, "tree/f499"), -1);
    QCOMPARE(SizeOnDisk(into, "tree/sub"), -1);
    const QString summary = h.Local.Log.filter("Transfer stopped: ").value(0);
    QVERIFY2(summary.startsWith(QStringLiteral("Transfer stopped: %1 files copied; ").arg(copied)),
             qPrintable(summary));
    QVERIFY2(summary.contains(" and 1 folder not started"), qPrintable(summary));
    QCOMPARE(h.Local.Path, QString("/"));
    QCOMPARE(h.Remote.Path, QString("/"));
}

void TestTransferStop::stopSummary_data() {
    QTest::addColumn<int>("copied");
    QTest::addColumn<int>("filesLeft");
    QTest::addColumn<int>("foldersLeft");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("text");
    QTest::newRow("one of each") << 1 << 1 << 1 << "a"
                                 << "Transfer stopped: 1 file copied; 1 file and 1 folder not "
                                    "started; cut short: a";
    QTest::newRow("between files, none cut")
        << 12 << 0 << 3 << QString()
        << "Transfer stopped: 12 files copied; 0 files and 3 folders not started";
}

void TestTransferStop::stopSummary() {
    QFETCH(int, copied);
    QFETCH(int, filesLeft);
    QFETCH(int, foldersLeft);
    QFETCH(QString, cut);
    QFETCH(QString, text);
    QCOMPARE(StopSummaryText(copied, filesLeft, foldersLeft, cut), text);
}

void TestTransferStop::stopWithoutTransferIsRefused() {
    WalkHarness h;
    QVERIFY(h.Connect());
    QVERIFY(!h.Walk.Stop());
    QVERIFY(h.Idle());
}

// Stop while a's STOR and RETR wait: ABOR to both, and then the receiver's SIZE tells whether
// a arrived whole (its listed size is 5), whatever the replies to ABOR suggested.
void TestTransferStop::fileInFlightCountedAsTheReceiverHoldsIt_data() {
    QTest::addColumn<QByteArray>("receiverAbor");
    QTest::addColumn<QByteArray>("sizeReply");
    QTest::addColumn<QString>("summary");
    const QString copied = "Transfer stopped: 1 file copied; 1 file and 0 folders not started";
    const QString cut =
        "Transfer stopped: 0 files copied; 1 file and 0 folders not started; cut short: a";
    QTest::newRow("the transfer's 226 overtaken by ABOR")
        << QByteArray("226 Transfer complete.\r\n225 No transfer to ABOR.\r\n")
        << QByteArray("213 5\r\n") << copied;
    QTest::newRow("one 226 for both, the file whole")
        << QByteArray("226 Abort successful\r\n") << QByteArray("213 5\r\n") << copied;
    QTest::newRow("aborted, part of the file there")
        << QByteArray("426 Transfer aborted.\r\n226 ABOR successful.\r\n")
        << QByteArray("213 2\r\n") << cut;
    QTest::newRow("aborted, the file not there")
        << QByteArray("426 Transfer aborted.\r\n226 ABOR successful.\r\n")
        << QByteArray("550 a: No such file\r\n") << cut;
    QTest::newRow("226 and then a partial file (the sender's close came first)")
        << QByteArray("226 Transfer complete.\r\n225 No transfer to ABOR.\r\n")
        << QByteArray("213 3\r\n") << cut;
}

void TestTransferStop::fileInFlightCountedAsTheReceiverHoldsIt() {
    QFETCH(QByteArray, receiverAbor);
    QFETCH(QByteArray, sizeReply);
    QFETCH(QString, summary);
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    WalkHarness::HoldRelay(h.LocalServer);
    WalkHarness::HoldRelay(h.RemoteServer);
    h.LocalServer.On("ABOR", "426 Transfer aborted.\r\n226 ABOR successful.\r\n");
    h.RemoteServer.On("ABOR", receiverAbor);
    h.RemoteServer.On("SIZE", sizeReply);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.LocalServer, "RETR a"));
    QVERIFY(WalkHarness::Received(h.RemoteServer, "STOR a")); // once the sender agreed
    QVERIFY(h.Walk.Stop());
    QVERIFY(h.WaitIdle());
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "), QStringList{summary});
    QVERIFY(!h.RemoteServer.Commands().contains("STOR b"));
}

// The file's relay has ended on both servers and its SIZE or hash is asked: it is on the
// receiver, and counts as copied.
void TestTransferStop::stopDuringACheckCountsTheFile_data() {
    QTest::addColumn<QByteArray>("held");
    QTest::newRow("the size check") << QByteArray("SIZE");
    QTest::newRow("the hash check") << QByteArray("XSHA256");
}

void TestTransferStop::stopDuringACheckCountsTheFile() {
    QFETCH(QByteArray, held);
    WalkHarness h;
    h.Window.Prefs.Transfer.VerifySize = true;
    h.Window.Prefs.Transfer.VerifyHash = true;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    for (FakeFtpServer* server : {&h.LocalServer, &h.RemoteServer}) {
        WalkHarness::AnswerRelayAtOnce(*server);
        server->On("FEAT", "211-Features:\r\n SIZE\r\n XSHA256\r\n211 End\r\n");
        server->On("SIZE", "213 5\r\n");
        server->On(held, [](FakeFtpServer&, const QByteArray&) {}); // answered below
    }
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.RemoteServer, held + " a"));
    QVERIFY(WalkHarness::Received(h.LocalServer, held + " a"));
    QVERIFY(h.Walk.Stop());
    const QByteArray answer = held == "SIZE" ? "213 5\r\n" : "213 " + QByteArray(64, 'a') + "\r\n";
    h.LocalServer.Send(answer);
    h.RemoteServer.Send(answer);
    QVERIFY(h.WaitIdle());
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "),
             QStringList{"Transfer stopped: 1 file copied; 1 file and 0 folders not started"});
    QCOMPARE(h.Walk.FilesCopied(), 1);
}

// The receiver closes on ABOR: the summary still says what was copied and what was not, and
// the end message says the session ended during the stop, not that nothing was left queued.
void TestTransferStop::serverClosingDuringAborStillGivesTheSummary_data() {
    QTest::addColumn<bool>("senderAnswersFirst");
    QTest::newRow("the sender's answer to ABOR first") << true;
    QTest::newRow("the sender's answer after the close") << false;
}

void TestTransferStop::serverClosingDuringAborStillGivesTheSummary() {
    QFETCH(bool, senderAnswersFirst);
    constexpr char kAborAnswer[] = "426 Transfer aborted.\r\n226 ABOR successful.\r\n";
    WalkHarness h;
    for (const char* name : {"a", "b", "c"})
        h.LocalTree.AddFile("/", name);
    WalkHarness::HoldRelay(h.LocalServer);
    WalkHarness::HoldRelay(h.RemoteServer);
    if (senderAnswersFirst)
        h.LocalServer.On("ABOR", kAborAnswer);
    else
        h.LocalServer.On("ABOR", [](FakeFtpServer&, const QByteArray&) {}); // answered below
    h.RemoteServer.On("ABOR", [](FakeFtpServer& s, const QByteArray&) { s.CloseControl(); });
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b", "c"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.LocalServer, "RETR a"));
    QVERIFY(WalkHarness::Received(h.RemoteServer, "STOR a")); // once the sender agreed
    QVERIFY(h.Walk.Stop());
    if (!senderAnswersFirst) {
        QVERIFY(
            WaitUntil([&] { return h.Remote.Activity() == paNotConnected; }, WalkHarness::WaitMs));
        h.LocalServer.Send(kAborAnswer);
    }
    QVERIFY(WaitUntil(
        [&] {
            return h.Local.Activity() == paIdle && h.Remote.Activity() == paNotConnected &&
                   !h.Walk.Busy();
        },
        WalkHarness::WaitMs));
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "),
             QStringList{"Transfer stopped: 0 files copied; 2 files and 0 folders not started; "
                         "cut short: a"});
    QCOMPARE(h.Walk.LastReport().EndedEarly,
             QString("The transfer was stopped; the Remote server's session ended during the "
                     "stop."));
    QCOMPARE(h.Local.Path, QString("/"));
}

// Stop while a resumed file's REST is out: both servers get "REST 0" before anything else, or
// their next STOR or RETR (of any later copy) would start at that offset.
void TestTransferStop::stopAtTheRestartLeavesNoRestartMarker() {
    WalkHarness h;
    h.Window.Prefs.Transfer.ExistingFiles = TExistingFiles::ResumeShorter;
    h.LocalTree.AddFile("/", "a");
    h.RemoteTree.Folders["/"].append("-rw-r--r--   1 ftp      ftp             2 Jan  1  2024 a");
    WalkHarness::AnswerRelayAtOnce(h.LocalServer);
    WalkHarness::AnswerRelayAtOnce(h.RemoteServer);
    h.RemoteServer.On(
        "REST 2", [](FakeFtpServer&, const QByteArray&) {}, 1); // answered below
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.RemoteServer, "REST 2"));
    QVERIFY(WalkHarness::Received(h.LocalServer, "REST 2"));
    QVERIFY(h.Walk.Stop());
    h.RemoteServer.Send("350 Restarting at 2.\r\n");
    QVERIFY(h.WaitIdle());
    for (const FakeFtpServer* server : {&h.LocalServer, &h.RemoteServer}) {
        const QStringList sent = WalkHarness::Relayed(*server);
        QCOMPARE(sent.mid(sent.indexOf("REST 2")),
                 QStringList({"REST 2", "REST 0", "CWD /", "LIST"}));
    }
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "),
             QStringList{"Transfer stopped: 0 files copied; 1 file and 0 folders not started"});
}

// Stop between the sender's RETR and its first reply, the receiver's STOR held back for it and
// the receiver holding a file of that name: once the sender agrees, the STOR goes out under a
// name of its own and is aborted with the RETR; the part that came is deleted, and the
// receiver's own file is never touched.
void TestTransferStop::stopBeforeTheSenderAgreedSparesTheReceiversFile() {
    WalkHarness h;
    h.Window.Prefs.Transfer.ExistingFiles = TExistingFiles::Overwrite;
    h.LocalTree.AddFile("/", "a");
    h.RemoteTree.AddFile("/", "a");
    WalkHarness::HoldRelay(h.LocalServer);
    WalkHarness::HoldRelay(h.RemoteServer);
    h.LocalServer.On("RETR", [](FakeFtpServer&, const QByteArray&) {}); // answered below
    for (FakeFtpServer* server : {&h.LocalServer, &h.RemoteServer})
        server->On("ABOR", "426 Transfer aborted.\r\n226 ABOR successful.\r\n");
    h.RemoteServer.On("SIZE", "213 2\r\n");
    h.RemoteServer.On("DELE", "250 Deleted.\r\n");
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.LocalServer, "RETR a"));
    QVERIFY(h.Walk.Stop());
    h.LocalServer.Send("150 Opening BINARY mode data connection.\r\n");
    QVERIFY(h.WaitIdle());
    const QStringList received = WalkHarness::Relayed(h.RemoteServer);
    QVERIFY2(!received.contains("STOR a"), qPrintable(received.join('|')));
    const qsizetype stor = received.indexOf("STOR a.orvafxp-part");
    QVERIFY2(stor >= 0, qPrintable(received.join('|')));
    QCOMPARE(received.mid(stor, 4), QStringList({"STOR a.orvafxp-part", "ABOR",
                                                 "SIZE a.orvafxp-part", "DELE a.orvafxp-part"}));
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "),
             QStringList{"Transfer stopped: 0 files copied; 0 files and 0 folders not started; "
                         "cut short: a"});
}

// The sender's reply to TYPE I trickles a line at a time: Stop ends the walk within its bound, the
// trickling session is dropped with a line in its log and its pane shown not connected, the
// other pane is back in its folder, listed and idle.
void TestTransferStop::stopBoundEndsATricklingSession() {
    WalkHarness h;
    h.Window.Prefs.Transfer.VerifySize = true;
    h.Walk.SetStopBoundMs(kTestStopBoundMs);
    h.LocalTree.AddFile("/", "a");
    Trickle trickle;
    h.LocalServer.On("TYPE I", [&](FakeFtpServer& s, const QByteArray&) {
        trickle.Start(s, "200-Type set\r\n");
    });
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.LocalServer, "TYPE I"));
    const int listings = h.Listings;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(h.Walk.Stop());
    QVERIFY2(WaitUntil([&] { return !h.Walk.Busy() && h.Remote.Activity() == paIdle; },
                       WalkHarness::WaitMs),
             qPrintable(h.Local.Log.join('\n')));
    const qint64 ms = timer.elapsed();
    qInfo("walk ended %lld ms after Stop", ms);
    QVERIFY2(ms >= kTestStopBoundMs && ms < kTestStopBoundMs + 1000,
             qPrintable(QString::number(ms)));
    QCOMPARE(h.Local.Resets, 1);
    QCOMPARE(h.Remote.Resets, 0);
    QCOMPARE(h.Local.Activity(), paNotConnected);
    QVERIFY(!h.Local.Ftp.Connected());
    QCOMPARE(h.Local.Log.filter("no reply").size(), 1);
    QVERIFY2(h.Local.Log.filter("no reply")[0].contains("0.8 s"),
             qPrintable(h.Local.Log.join('\n')));
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "),
             QStringList{"Transfer stopped: 0 files copied; 1 file and 0 folders not started"});
    QVERIFY(WaitUntil([&] { return h.Listings == listings + 1; }, WalkHarness::WaitMs));
    QCOMPARE(h.RemoteServer.Commands().filter("CWD").last(), QString("CWD /"));
    QVERIFY(h.Remote.Ftp.Connected());
}

// The receiver closes on ABOR and the sender's answer to ABOR trickles: the sender, left alone
// with its reply owed, is dropped as well once the stop bound has passed.
void TestTransferStop::stopBoundEndsTheWaitOfAPaneLeftAlone() {
    WalkHarness h;
    h.Walk.SetStopBoundMs(kTestStopBoundMs);
    h.LocalTree.AddFile("/", "a");
    WalkHarness::HoldRelay(h.LocalServer);
    WalkHarness::HoldRelay(h.RemoteServer);
    Trickle trickle;
    h.LocalServer.On("ABOR", [&](FakeFtpServer& s, const QByteArray&) {
        trickle.Start(s, "426-Transfer aborted.\r\n");
    });
    h.RemoteServer.On("ABOR", [](FakeFtpServer& s, const QByteArray&) { s.CloseControl(); });
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.LocalServer, "RETR a"));
    QVERIFY(WalkHarness::Received(h.RemoteServer, "STOR a")); // once the sender agreed
    QElapsedTimer timer;
    timer.start();
    QVERIFY(h.Walk.Stop());
    QVERIFY(WaitUntil(
        [&] {
            return h.Local.Activity() == paNotConnected && h.Remote.Activity() == paNotConnected &&
                   !h.Walk.Busy();
        },
        WalkHarness::WaitMs));
    qInfo("walk ended %lld ms after Stop", timer.elapsed());
    QVERIFY2(timer.elapsed() < kTestStopBoundMs + 1000,
             qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(h.Local.Log.filter("no reply").size(), 1);
    QCOMPARE(h.Local.Log.filter("Transfer stopped: "),
             QStringList{"Transfer stopped: 0 files copied; 0 files and 0 folders not started; "
                         "cut short: a"});
}

// The same with a real server whose replies reach the client through a relay that hands them
// on one byte every 100 ms from TYPE I on.
void TestTransferStop::stopBoundEndsARealServerBehindATricklingRelay() {
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Proftpd, "127.0.0.145");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::PureFtpd, "127.0.0.146");
    QVERIFY(from.WriteFile("a.bin", "abc"));
    // On the server's own address, so that its listings' data connections come from the
    // address the pane talks to.
    TcpRelay relay(from.Address(), from.Address(), from.Port());
    QVERIFY(relay.Listening());
    relay.TrickleAfter("TYPE I", kTrickleMs);
    WalkHarness h;
    h.Window.Prefs.Transfer.VerifySize = true;
    h.Walk.SetStopBoundMs(kTestStopBoundMs);
    PointPaneAt(h.Local, from);
    h.Local.Ftp.SetFtpPort(relay.Port());
    PointPaneAt(h.Remote, into);
    QVERIFY(h.Connect());
    h.Local.Select({"a.bin"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WaitUntil([&] { return relay.FromClient().contains("TYPE I"); }, WalkHarness::WaitMs));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(h.Walk.Stop());
    QVERIFY(WaitUntil([&] { return !h.Walk.Busy() && h.Remote.Activity() == paIdle; },
                      WalkHarness::WaitMs));
    qInfo("walk ended %lld ms after Stop", timer.elapsed());
    QVERIFY2(timer.elapsed() < kTestStopBoundMs + 1000,
             qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(h.Local.Activity(), paNotConnected);
    QCOMPARE(h.Local.Log.filter("no reply").size(), 1);
    QCOMPARE(SizeOnDisk(into, "a.bin"), -1);
    QVERIFY(h.Remote.Ftp.Connected());
}

QTEST_GUILESS_MAIN(TestTransferStop)
#include "tst_transfer_stop.moc"

// Both servers took the file (150) and neither ever ends it: the data connection between them
// never came. Past the relay's bound both are aborted, the file fails with why, and the next
// file is copied.
void TestTransferStop::relayThatNeverEndsFailsTheFile() {
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    WalkHarness::HoldRelay(h.LocalServer);
    WalkHarness::HoldRelay(h.RemoteServer);
    for (FakeFtpServer* server : {&h.LocalServer, &h.RemoteServer}) {
        server->On("ABOR", [](FakeFtpServer& s, const QByteArray&) {
            s.Send("426 Transfer aborted.\r\n226 ABOR successful.\r\n");
            WalkHarness::AnswerRelayAtOnce(s); // the next file goes through
        });
    }
    h.Walk.SetRelayBound(300, 0);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(WalkHarness::Received(h.RemoteServer, "ABOR"));
    QVERIFY(WalkHarness::Received(h.LocalServer, "ABOR"));
    QVERIFY(h.WaitIdle());
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList{"a"});
    QVERIFY2(!h.Local.Log.filter("neither server ended the copy within 0 s").isEmpty(),
             qPrintable(h.Local.Log.join('\n')));
    QVERIFY(h.RemoteServer.Commands().contains("STOR b"));
}
