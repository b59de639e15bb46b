// Verification of each relayed file by its size: the plan for a pair of servers, the meaning of
// a pair of sizes, a scripted receiver that reports a wrong size, and real server pairs whose
// copies pass.

#include "tests/mainwindow/realwalk.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr char kFeatWithSize[] = "211-Features:\r\n MDTM\r\n SIZE\r\n REST STREAM\r\n211 End\r\n";
constexpr char kFeatWithoutSize[] = "211-Features:\r\n MDTM\r\n211 End\r\n";

void AnswerRelayAtOnce(FakeFtpServer& server) {
    server.On("PASV", "227 Entering Passive Mode (127,0,0,9,4,1)\r\n");
    server.On("STOR", "150 Ok to send data.\r\n226 Transfer complete.\r\n");
    server.On("RETR", "150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
}

// Every command line the pane's engine sent.
QStringList* RecordSent(HarnessPane& pane) {
    auto* sent = new QStringList;
    pane.Ftp.OnFtpInfo = [sent](QObject*, FtpInfo info, const QString& text) {
        if (info == fiSent)
            sent->append(text.trimmed());
    };
    return sent;
}

} // namespace

class TestTransferVerify : public QObject {
    Q_OBJECT
private slots:
    void planSizeCheck_data();
    void planSizeCheck();
    void sizeMismatchReason_data();
    void sizeMismatchReason();
    void scriptedSizes_data();
    void scriptedSizes();
    void realPairsPass_data() { AddServerPairs(); }
    void realPairsPass();
};

void TestTransferVerify::planSizeCheck_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("senderHasSize");
    QTest::addColumn<bool>("receiverHasSize");
    QTest::addColumn<qint64>("listed");
    QTest::addColumn<int>("plan");
    QTest::newRow("both offer SIZE")
        << true << true << true << true << qint64(5) << int(TSizeCheck::BothServers);
    QTest::newRow("sender without SIZE: its listing")
        << true << true << false << true << qint64(5) << int(TSizeCheck::ReceiverAgainstListing);
    QTest::newRow("sender without SIZE, no listed number")
        << true << true << false << true << qint64(-1) << int(TSizeCheck::None);
    QTest::newRow("receiver without SIZE")
        << true << true << true << false << qint64(5) << int(TSizeCheck::None);
    QTest::newRow("ASCII file") << true << false << true << true << qint64(5)
                                << int(TSizeCheck::None);
    QTest::newRow("option off") << false << true << true << true << qint64(5)
                                << int(TSizeCheck::None);
}

void TestTransferVerify::planSizeCheck() {
    QFETCH(bool, enabled);
    QFETCH(bool, binary);
    QFETCH(bool, senderHasSize);
    QFETCH(bool, receiverHasSize);
    QFETCH(qint64, listed);
    QFETCH(int, plan);
    QCOMPARE(int(PlanSizeCheck(enabled, binary, senderHasSize, receiverHasSize, listed)), plan);
}

void TestTransferVerify::sizeMismatchReason_data() {
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("reason");
    QTest::newRow("equal") << qint64(5) << qint64(5) << QString();
    QTest::newRow("empty files") << qint64(0) << qint64(0) << QString();
    QTest::newRow("shorter") << qint64(5) << qint64(4)
                             << "4 bytes on the receiving server, 5 on the sending server";
    QTest::newRow("receiver silent")
        << qint64(5) << qint64(-1) << "the receiving server did not report its size";
    QTest::newRow("sender silent")
        << qint64(-1) << qint64(5) << "the sending server did not report its size";
}

void TestTransferVerify::sizeMismatchReason() {
    QFETCH(qint64, sent);
    QFETCH(qint64, received);
    QFETCH(QString, reason);
    QCOMPARE(SizeMismatchReason(sent, received), reason);
}

void TestTransferVerify::scriptedSizes_data() {
    QTest::addColumn<QByteArray>("senderFeat");
    QTest::addColumn<QByteArray>("senderSize");
    QTest::addColumn<QByteArray>("receiverSize");
    QTest::addColumn<QString>("failure"); // empty: copied
    QTest::newRow("sizes agree") << QByteArray(kFeatWithSize) << QByteArray("213 5\r\n")
                                 << QByteArray("213 5\r\n") << QString();
    QTest::newRow("receiver reports a wrong size")
        << QByteArray(kFeatWithSize) << QByteArray("213 5\r\n") << QByteArray("213 4\r\n")
        << "4 bytes on the receiving server, 5 on the sending server";
    QTest::newRow("receiver refuses SIZE") << QByteArray(kFeatWithSize) << QByteArray("213 5\r\n")
                                           << QByteArray("550 Could not get file size.\r\n")
                                           << "the receiving server did not report its size";
    QTest::newRow("sender without SIZE, listed 5, receiver 5")
        << QByteArray(kFeatWithoutSize) << QByteArray() << QByteArray("213 5\r\n") << QString();
    QTest::newRow("sender without SIZE, listed 5, receiver 9")
        << QByteArray("502 not here\r\n") << QByteArray() << QByteArray("213 9\r\n")
        << "9 bytes on the receiving server, 5 on the sending server";
}

// A mismatch is a failed file, reported as a refused STOR is; the next file goes on.
void TestTransferVerify::scriptedSizes() {
    QFETCH(QByteArray, senderFeat);
    QFETCH(QByteArray, senderSize);
    QFETCH(QByteArray, receiverSize);
    QFETCH(QString, failure);
    WalkHarness h;
    h.Window.Prefs.Transfer.VerifySize = true;
    h.LocalTree.AddFile("/", "a");
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.LocalServer.On("FEAT", senderFeat);
    h.RemoteServer.On("FEAT", kFeatWithSize);
    if (!senderSize.isEmpty())
        h.LocalServer.On("SIZE a", senderSize);
    h.RemoteServer.On("SIZE a", receiverSize);
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer),
             QStringList({"LIST", "FEAT", "TYPE I", "PASV", "STOR a", "SIZE a", "CWD /", "LIST"}));
    QCOMPARE(WalkHarness::Relayed(h.LocalServer).contains("SIZE a"), !senderSize.isEmpty());
    if (failure.isEmpty()) {
        QVERIFY(h.Walk.LastReport().Empty());
        QCOMPARE(h.Window.Messages, QStringList());
        QCOMPARE(h.Walk.FilesCopied(), 1);
    } else {
        QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
        QCOMPARE(h.Local.Log, QStringList({"Not copied: a (" + failure + ")"}));
        QCOMPARE(h.Window.Messages.size(), 1);
        QVERIFY(h.Window.Messages[0].startsWith("1 file not copied: a\n"));
        QCOMPARE(h.Walk.FilesCopied(), 0);
    }
}

// Every program offers SIZE; each copy is checked on both servers and passes.
void TestTransferVerify::realPairsPass() {
    QFETCH(int, sender);
    QFETCH(int, receiver);
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind(sender), "127.0.0.145");
    ORVA_REQUIRE_SERVER(into, FtpServerKind(receiver), "127.0.0.146");
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    QVERIFY(from.WriteFile("data.bin", data));
    QVERIFY(from.WriteFile("empty.bin", QByteArray()));
    WalkHarness h;
    h.Window.Prefs.Transfer.VerifySize = true;
    PointPaneAt(h.Local, from);
    PointPaneAt(h.Remote, into);
    std::unique_ptr<QStringList> localSent(RecordSent(h.Local));
    std::unique_ptr<QStringList> remoteSent(RecordSent(h.Remote));
    QVERIFY(h.Connect());
    QVERIFY(h.Local.Ftp.FeaturesKnown() == false);
    h.Local.Select({"data.bin", "empty.bin"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QVERIFY2(h.Walk.LastReport().Empty(), qPrintable(h.Local.Log.join('\n')));
    QCOMPARE(h.Walk.FilesCopied(), 2);
    QVERIFY(h.Local.Ftp.HasFeature("SIZE") && h.Remote.Ftp.HasFeature("size"));
    for (const QStringList* sent : {localSent.get(), remoteSent.get()}) {
        QVERIFY2(sent->contains("SIZE data.bin") && sent->contains("SIZE empty.bin"),
                 qPrintable(sent->join('\n')));
        QCOMPARE(sent->count("FEAT"), 1);
    }
    bool ok = false;
    QVERIFY(into.ReadFile("data.bin", &ok) == data && ok);
    QVERIFY(into.ReadFile("empty.bin", &ok).isEmpty() && ok);
}

QTEST_GUILESS_MAIN(TestTransferVerify)
#include "tst_transfer_verify.moc"
