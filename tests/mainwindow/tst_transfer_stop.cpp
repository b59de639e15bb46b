// Stop against real server programs: in the middle of a large file and in the middle of a tree
// of many small ones, each pair of programs back in its base folders, listed and idle within
// two seconds, the log saying how far the copy got.

#include "mainwindow/transfer_stop.h"
#include "tests/mainwindow/realwalk.h"

#include <QElapsedTimer>
#include <QTest>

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

QTEST_GUILESS_MAIN(TestTransferStop)
#include "tst_transfer_stop.moc"
