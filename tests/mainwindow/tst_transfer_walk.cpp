// The transfer walk between two scripted servers: the relay's order whichever side completes
// first, the receiver's STOR only after the sender agreed, a refused side ended before
// anything else is sent, refused folder changes, passive
// replies that name no address, long runs of skipped files, and a partner that goes away.

#include "walkharness.h"

#include <QTest>

namespace {

constexpr char kPasvReply[] = "227 Entering Passive Mode (127,0,0,9,4,1)\r\n";
constexpr char kPortArgument[] = "PORT 127,0,0,9,4,1";

// Site-to-site commands answered at once: STOR and RETR with 150 and 226.
void AnswerRelayAtOnce(FakeFtpServer& server) {
    server.On("PASV", kPasvReply);
    server.On("STOR", "150 Ok to send data.\r\n226 Transfer complete.\r\n");
    server.On("RETR", "150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
}

// STOR and RETR answered only with 150; the test sends the final replies.
void HoldRelay(FakeFtpServer& server) {
    server.On("PASV", kPasvReply);
    server.On("STOR", "150 Ok to send data.\r\n");
    server.On("RETR", "150 Opening BINARY mode data connection.\r\n");
}

bool Received(const FakeFtpServer& server, const QString& command) {
    return WaitUntil([&] { return server.Commands().contains(command); }, WalkHarness::WaitMs);
}

} // namespace

class TestTransferWalk : public QObject {
    Q_OBJECT
private slots:
    void completionsInEitherOrder_data();
    void completionsInEitherOrder();
    void lateReplyAfterRefusedPort();
    void lateReplyAfterRefusedRetr_data();
    void lateReplyAfterRefusedRetr();
    void storeWaitsForSender();
    void senderReplies_data();
    void senderReplies();
    void storeFirstOverExistingFile_data();
    void storeFirstOverExistingFile();
    void unusablePassiveReply_data();
    void unusablePassiveReply();
    void skippedFilesInARow_data();
    void skippedFilesInARow();
    void refusedFolderChangeSkipsFolder_data();
    void refusedFolderChangeSkipsFolder();
    void partnerSessionEnds();
    void abortNeverAnswered();
    void silentPartnerAborted();
    void nothingElseStartsMeanwhile();
};

void TestTransferWalk::completionsInEitherOrder_data() {
    QTest::addColumn<bool>("senderFirst");
    QTest::newRow("sender completes first") << true;
    QTest::newRow("receiver completes first") << false;
}

void TestTransferWalk::completionsInEitherOrder() {
    QFETCH(bool, senderFirst);
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    HoldRelay(h.LocalServer);
    HoldRelay(h.RemoteServer);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.LocalServer, "RETR a"));
    QVERIFY(Received(h.RemoteServer, "STOR a"));
    // The clock runs for the file in flight.
    QVERIFY(h.Clock.isActive());
    h.Walk.TransferTimerTimer();
    h.Walk.TransferTimerTimer();
    QCOMPARE(h.Window.Clock, QString("00:00:02"));

    FakeFtpServer& first = senderFirst ? h.LocalServer : h.RemoteServer;
    FakeFtpServer& second = senderFirst ? h.RemoteServer : h.LocalServer;
    const int localBefore = int(h.LocalServer.Commands().size());
    first.Send("226 Transfer complete.\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(senderFirst ? h.Walk.Ftp1Done() : h.Walk.Ftp2Done(),
                             WalkHarness::WaitMs);
    QVERIFY(!(senderFirst ? h.Walk.Ftp2Done() : h.Walk.Ftp1Done()));
    // One report is not the file's end: the sender gets nothing for b yet.
    QCOMPARE(int(h.LocalServer.Commands().size()), localBefore);
    QCOMPARE(h.Window.Clock, QString()); // the first completion stops and blanks the clock
    QVERIFY(!h.Clock.isActive());

    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    second.Send("226 Transfer complete.\r\n");
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.LocalServer),
             QStringList({"LIST", "TYPE I", kPortArgument, "RETR a", "TYPE I", kPortArgument,
                          "RETR b", "CWD /", "LIST"}));
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer),
             QStringList({"LIST", "TYPE I", "PASV", "STOR a", "TYPE I", "PASV", "STOR b", "CWD /",
                          "LIST"}));
    QCOMPARE(h.Window.Titles, QStringList({"OrvaFXP: 0 - 1", "OrvaFXP: 0 - 0", "OrvaFXP"}));
    QCOMPARE(h.Window.Messages, QStringList());
    QVERIFY(h.Walk.LastReport().Empty());
}

// The sender answers the PORT late, and with a refusal: nothing goes to either server
// meanwhile, and then neither STOR nor RETR is sent for that file (the receiver would wait on
// its passive port for a connection that never comes); the next file is relayed.
void TestTransferWalk::lateReplyAfterRefusedPort() {
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.LocalServer.On(
        kPortArgument, [](FakeFtpServer&, const QByteArray&) {}, 1);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.LocalServer, kPortArgument));
    const qsizetype local = h.LocalServer.Commands().size();
    const qsizetype remote = h.RemoteServer.Commands().size();
    QVERIFY(!WaitUntil(
        [&] {
            return h.LocalServer.Commands().size() != local ||
                   h.RemoteServer.Commands().size() != remote;
        },
        300));
    h.LocalServer.Send("500 Illegal PORT command.\r\n");
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.LocalServer),
             QStringList({"LIST", "TYPE I", kPortArgument, "TYPE I", kPortArgument, "RETR b",
                          "CWD /", "LIST"}));
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer),
             QStringList({"LIST", "TYPE I", "PASV", "TYPE I", "PASV", "STOR b", "CWD /", "LIST"}));
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
    QCOMPARE(h.Local.Log, QStringList({"Not copied: a (the sending server refused the PORT: 500 "
                                       "Illegal PORT command.)"}));
}

void TestTransferWalk::lateReplyAfterRefusedRetr_data() {
    QTest::addColumn<QByteArray>("lateReply");
    QTest::newRow("abort answered 426 then 226")
        << QByteArray("426 Transfer aborted.\r\n226 ABOR successful.\r\n");
    QTest::newRow("abort answered 225 alone") << QByteArray("225 ABOR command successful.\r\n");
    QTest::newRow("the STOR's own refusal, then the abort's answer")
        << QByteArray("425 Failed to establish connection.\r\n226 ABOR successful.\r\n");
}

// A receiver that takes its STOR first (its listings connect on PORT): the sender refuses the
// RETR at once while the receiver's STOR still waits on its passive port; the receiver is
// aborted and its late final reply is in before either server gets the next file's first
// command.
void TestTransferWalk::lateReplyAfterRefusedRetr() {
    QFETCH(QByteArray, lateReply);
    WalkHarness h;
    h.RemoteTree.ConnectOnPort();
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    HoldRelay(h.RemoteServer);
    h.RemoteServer.On("ABOR", [](FakeFtpServer&, const QByteArray&) {}); // answered late
    h.LocalServer.On("RETR", "550 Failed to open file.\r\n", 1);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.RemoteServer, "ABOR"));
    QVERIFY(h.Walk.Ftp1Done());
    QVERIFY(!h.Walk.Ftp2Done());
    const QStringList localSoFar = h.LocalServer.Commands();
    const QStringList remoteSoFar = h.RemoteServer.Commands();
    QCOMPARE(remoteSoFar.last(), QString("ABOR"));

    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.RemoteServer.Send(lateReply);
    QVERIFY(h.WaitIdle());
    // Nothing went to either server between the refusal and the late reply.
    QCOMPARE(h.LocalServer.Commands().mid(localSoFar.size()).value(0), QString("TYPE I"));
    QCOMPARE(h.RemoteServer.Commands().mid(remoteSoFar.size()).value(0), QString("TYPE I"));
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer),
             QStringList({"LIST", "TYPE I", "PASV", "STOR a", "ABOR", "TYPE I", "PASV", "STOR b",
                          "CWD /", "LIST"}));
    QCOMPARE(WalkHarness::Relayed(h.LocalServer),
             QStringList({"LIST", "TYPE I", kPortArgument, "RETR a", "TYPE I", kPortArgument,
                          "RETR b", "CWD /", "LIST"}));
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
    QCOMPARE(h.Local.Log, QStringList({"Not copied: a (RETR refused by the Local server: 550 "
                                       "Failed to open file.)"}));
    QCOMPARE(h.Window.Messages.size(), 1);
    QVERIFY2(h.Window.Messages[0].startsWith("1 file not copied: a\n"),
             qPrintable(h.Window.Messages[0]));
}

// The receiver's STOR goes out only once the sender has answered its RETR with a preliminary
// reply: the receiver gets nothing while the sender is silent.
void TestTransferWalk::storeWaitsForSender() {
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    AnswerRelayAtOnce(h.RemoteServer);
    h.LocalServer.On(
        "RETR", [](FakeFtpServer&, const QByteArray&) {}, 1); // answered below
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.LocalServer, "RETR a"));
    QVERIFY(!WaitUntil([&] { return h.RemoteServer.Commands().contains("STOR a"); }, 300));
    h.LocalServer.Send("150 Opening BINARY mode data connection.\r\n");
    QVERIFY(Received(h.RemoteServer, "STOR a"));
    h.LocalServer.Send("226 Transfer complete.\r\n");
    QVERIFY(h.WaitIdle());
    QVERIFY(h.Walk.LastReport().Empty());
    QCOMPARE(h.Walk.FilesCopied(), 1);
}

void TestTransferWalk::senderReplies_data() {
    QTest::addColumn<QByteArray>("retrReply");
    QTest::addColumn<QStringList>("remoteRelayed");
    QTest::addColumn<QStringList>("failed");
    const QStringList stored = {"LIST", "TYPE I", "PASV", "STOR a", "CWD /", "LIST"};
    QTest::newRow("preliminary, then complete")
        << QByteArray("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n")
        << stored << QStringList();
    QTest::newRow("complete without a preliminary reply")
        << QByteArray("226 Transfer complete.\r\n") << stored << QStringList();
    QTest::newRow("refused") << QByteArray("550 Failed to open file.\r\n")
                             << QStringList({"LIST", "TYPE I", "PASV", "CWD /", "LIST"})
                             << QStringList({"a"});
}

// Whatever the sender answers, the receiver is told to store only what the sender agreed to
// send, and is ready for the next command at once.
void TestTransferWalk::senderReplies() {
    QFETCH(QByteArray, retrReply);
    QFETCH(QStringList, remoteRelayed);
    QFETCH(QStringList, failed);
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    AnswerRelayAtOnce(h.RemoteServer);
    h.LocalServer.On("RETR", retrReply);
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer), remoteRelayed);
    QCOMPARE(h.Walk.LastReport().FailedFiles, failed);
    QVERIFY(h.Remote.Ftp.Connected());
}

void TestTransferWalk::storeFirstOverExistingFile_data() {
    QTest::addColumn<QByteArray>("retrReply");
    QTest::addColumn<QStringList>("remoteRelayed");
    QTest::addColumn<QStringList>("failed");
    QTest::newRow("sent: renamed over the old file")
        << QByteArray("150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n")
        << QStringList({"LIST", "TYPE I", "PASV", "STOR a.orvafxp-part", "RNFR a.orvafxp-part",
                        "RNTO a", "CWD /", "LIST"})
        << QStringList();
    QTest::newRow("refused: the stored name deleted")
        << QByteArray("550 Failed to open file.\r\n")
        << QStringList({"LIST", "TYPE I", "PASV", "STOR a.orvafxp-part", "DELE a.orvafxp-part",
                        "CWD /", "LIST"})
        << QStringList({"a"});
}

// A receiver that takes its STOR before the sender agreed (its listings connect on PORT) would
// empty a file it has: the file goes to a name of its own and gets the real one only once both
// servers reported it through.
void TestTransferWalk::storeFirstOverExistingFile() {
    QFETCH(QByteArray, retrReply);
    QFETCH(QStringList, remoteRelayed);
    QFETCH(QStringList, failed);
    WalkHarness h;
    h.Window.Prefs.Transfer.ExistingFiles = TExistingFiles::Overwrite; // not the default
    h.LocalTree.AddFile("/", "a");
    h.RemoteTree.AddFile("/", "a");
    h.RemoteTree.ConnectOnPort();
    AnswerRelayAtOnce(h.RemoteServer);
    h.RemoteServer.On("RNFR", "350 Ready for RNTO.\r\n");
    h.RemoteServer.On("RNTO", "250 Renaming ok.\r\n");
    h.RemoteServer.On("DELE", "250 Deleted.\r\n");
    h.LocalServer.On("RETR", retrReply);
    QVERIFY(h.Connect());
    h.Local.Select({"a"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer), remoteRelayed);
    QCOMPARE(h.Walk.LastReport().FailedFiles, failed);
}

void TestTransferWalk::unusablePassiveReply_data() {
    QTest::addColumn<QByteArray>("pasvReply");
    QTest::newRow("refused") << QByteArray("425 Cannot open passive connection.\r\n");
    QTest::newRow("number above 255")
        << QByteArray("227 Entering Passive Mode (127,0,0,1,300,1)\r\n");
    QTest::newRow("five numbers") << QByteArray("227 Entering Passive Mode (127,0,0,1,4)\r\n");
    QTest::newRow("no parentheses") << QByteArray("227 Entering Passive Mode 127,0,0,1,4,1\r\n");
}

// The sender is never told to connect anywhere for that file; the next file is relayed.
void TestTransferWalk::unusablePassiveReply() {
    QFETCH(QByteArray, pasvReply);
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.RemoteServer.On("PASV", pasvReply, 1);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.LocalServer),
             QStringList({"LIST", "TYPE I", "TYPE I", kPortArgument, "RETR b", "CWD /", "LIST"}));
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer),
             QStringList({"LIST", "TYPE I", "PASV", "TYPE I", "PASV", "STOR b", "CWD /", "LIST"}));
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
    QCOMPARE(h.Window.Messages.size(), 1);
}

void TestTransferWalk::skippedFilesInARow_data() {
    QTest::addColumn<bool>("localToRemote");
    QTest::addColumn<bool>("useSkipList");
    QTest::addColumn<bool>("skipped");
    QTest::newRow("to Remote, skip list on") << true << true << true;
    QTest::newRow("to Remote, skip list off") << true << false << false;
    QTest::newRow("to Local, skip list on") << false << true << true;
    QTest::newRow("to Local, skip list off: skipped all the same") << false << false << true;
}

// 300 skipped files in a row, then one that is relayed: no command for any skipped file, the
// counts in the title file by file, and the stack no deeper for the last than for the first.
void TestTransferWalk::skippedFilesInARow() {
    QFETCH(bool, localToRemote);
    QFETCH(bool, useSkipList);
    QFETCH(bool, skipped);
    constexpr int kSkipped = 300;
    WalkHarness h;
    FakeTree& sourceTree = localToRemote ? h.LocalTree : h.RemoteTree;
    QStringList names;
    for (int i = 0; i < kSkipped; ++i) {
        names.append(QStringLiteral("setup%1.exe").arg(i, 3, 10, QLatin1Char('0')));
        sourceTree.AddFile("/", names.last());
    }
    names.append("last.bin");
    sourceTree.AddFile("/", "last.bin");
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.Window.Prefs.SkipExtensions = {".EXE"};
    h.Window.SkipList = useSkipList;
    QVERIFY(h.Connect());
    HarnessPane& source = localToRemote ? h.Local : h.Remote;
    HarnessPane& target = localToRemote ? h.Remote : h.Local;
    source.Select(names);
    QVERIFY(h.Walk.StartTransfer(localToRemote ? TransferDirection::LocalToRemote
                                               : TransferDirection::RemoteToLocal));
    QVERIFY(h.WaitIdle());

    FakeFtpServer& sender = localToRemote ? h.LocalServer : h.RemoteServer;
    const QStringList retrieved = WalkHarness::Relayed(sender).filter("RETR ");
    QCOMPARE(retrieved.size(), skipped ? 1 : kSkipped + 1);
    QCOMPARE(retrieved.last(), QString("RETR last.bin"));
    QCOMPARE(h.Window.Titles.size(), kSkipped + 2);
    QCOMPARE(h.Window.Titles.first(), QString("OrvaFXP: 0 - 300"));
    QCOMPARE(h.Window.Titles.at(kSkipped - 1), QString("OrvaFXP: 0 - 1"));
    QCOMPARE(h.Window.Titles.at(kSkipped), QString("OrvaFXP: 0 - 0"));
    QVERIFY(source.Statuses.contains("Sending: setup299.exe"));
    QVERIFY(target.Statuses.contains("Receiving: setup299.exe"));
    QVERIFY(h.Window.Messages.isEmpty()); // a skip is what the user asked for
    if (skipped) {
        const QList<quintptr>& at = h.Window.TitleStackAddresses;
        const qint64 growth = qint64(at.first()) - qint64(at.at(kSkipped - 1));
        QVERIFY2(qAbs(growth) < 256, qPrintable(QString::number(growth)));
    }
}

void TestTransferWalk::refusedFolderChangeSkipsFolder_data() {
    QTest::addColumn<bool>("sourceRefuses");
    QTest::newRow("sender refuses to enter A") << true;
    QTest::newRow("receiver refuses to enter A") << false;
}

// The refused folder is skipped with a log line and named at the end; nothing of it is stored
// anywhere (least of all in the folder the receiver still stands in); C is copied all the same.
void TestTransferWalk::refusedFolderChangeSkipsFolder() {
    QFETCH(bool, sourceRefuses);
    WalkHarness h;
    h.LocalTree.AddFile("/", "f");
    h.LocalTree.AddFolder("/", "A");
    h.LocalTree.AddFile("/A", "x");
    h.LocalTree.AddFolder("/", "C");
    h.LocalTree.AddFile("/C", "z");
    if (sourceRefuses)
        h.LocalTree.Refused = {"/A"};
    else
        h.RemoteTree.Refused = {"/A"};
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    QVERIFY(h.Connect());
    h.Local.Select({"f", "A", "C"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());

    const QStringList stored = WalkHarness::Relayed(h.RemoteServer).filter("STOR ");
    QCOMPARE(stored, QStringList({"STOR f", "STOR z"}));
    const QStringList remote = WalkHarness::Relayed(h.RemoteServer);
    if (sourceRefuses) {
        QVERIFY(!remote.contains("MKD /A"));
        QCOMPARE(WalkHarness::Relayed(h.LocalServer).filter("/A"), QStringList({"CWD /A"}));
    } else {
        QCOMPARE(remote.filter("/A"), QStringList({"MKD /A", "CWD /A"}));
    }
    QCOMPARE(h.Walk.LastReport().SkippedFolders, QStringList({"/A"}));
    QCOMPARE(h.Local.Log.size(), 1);
    QVERIFY2(h.Local.Log[0].startsWith("Folder skipped: /A ("), qPrintable(h.Local.Log[0]));
    QCOMPARE(h.Window.Messages.size(), 1);
    QVERIFY2(h.Window.Messages[0].startsWith("1 folder skipped: /A\n"),
             qPrintable(h.Window.Messages[0]));
    // Both back where they began.
    QCOMPARE(h.Local.Path, QString("/"));
    QCOMPARE(h.Remote.Path, QString("/"));
}

// The receiver's connection ends while its STOR waits: the sender's RETR is aborted, its
// final reply taken, and it goes back to its folder, listed and idle.
void TestTransferWalk::partnerSessionEnds() {
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    HoldRelay(h.LocalServer);
    HoldRelay(h.RemoteServer);
    h.LocalServer.On("ABOR", "426 Connection closed; transfer aborted.\r\n226 ABOR ok.\r\n");
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.LocalServer, "RETR a"));
    QVERIFY(Received(h.RemoteServer, "STOR a"));
    h.RemoteServer.CloseControl();
    QTRY_COMPARE_WITH_TIMEOUT(h.Remote.Activity(), paNotConnected, WalkHarness::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(h.Local.Activity() == paIdle && !h.Walk.Busy() && !h.Local.Ftp.Busy(),
                             WalkHarness::WaitMs);
    QCOMPARE(WalkHarness::Relayed(h.LocalServer),
             QStringList({"LIST", "TYPE I", kPortArgument, "RETR a", "ABOR", "CWD /", "LIST"}));
    QCOMPARE(h.Local.Statuses.last(), QString("Idle"));
    QCOMPARE(h.Window.Titles.last(), QString("OrvaFXP"));
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
    QCOMPARE(h.Window.Messages,
             QStringList({"The transfer ended: the Remote server's session ended with 1 more "
                          "files and 0 folders queued.\n1 file not copied: a\n1 partial file "
                          "left on the receiving server: /a\nThe logs hold the servers' "
                          "replies."}));
}

// A receiver that takes its STOR first and then answers neither it nor the ABOR once the
// sender was refused its RETR: the reply time-out ends its session, and the sender goes back
// to its folder.
void TestTransferWalk::abortNeverAnswered() {
    WalkHarness h;
    h.RemoteTree.ConnectOnPort();
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    HoldRelay(h.RemoteServer);
    h.RemoteServer.On("STOR", [](FakeFtpServer&, const QByteArray&) {});
    h.RemoteServer.On("ABOR", [](FakeFtpServer&, const QByteArray&) {});
    h.LocalServer.On("RETR", "550 Failed to open file.\r\n");
    h.Remote.Ftp.SetReplyTimeoutMs(500);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.RemoteServer, "ABOR"));
    QTRY_COMPARE_WITH_TIMEOUT(h.Remote.Activity(), paNotConnected, WalkHarness::WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(h.Local.Activity() == paIdle && !h.Walk.Busy() && !h.Local.Ftp.Busy(),
                             WalkHarness::WaitMs);
    QCOMPARE(WalkHarness::Relayed(h.LocalServer),
             QStringList({"LIST", "TYPE I", kPortArgument, "RETR a", "CWD /", "LIST"}));
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
    QCOMPARE(h.Window.Messages.size(), 1);
}

// The sender has reported its 226 and the receiver stays silent: after the partner wait the
// receiver's STOR is aborted, the file counts as failed, and the next one is relayed.
void TestTransferWalk::silentPartnerAborted() {
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.LocalTree.AddFile("/", "b");
    AnswerRelayAtOnce(h.LocalServer);
    AnswerRelayAtOnce(h.RemoteServer);
    h.RemoteServer.On("STOR", "150 Ok to send data.\r\n", 1);
    h.RemoteServer.On("ABOR", "426 Transfer aborted.\r\n226 ABOR successful.\r\n");
    h.Walk.SetPartnerWaitMs(300);
    QVERIFY(h.Connect());
    h.Local.Select({"a", "b"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(h.WaitIdle());
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer),
             QStringList({"LIST", "TYPE I", "PASV", "STOR a", "ABOR", "TYPE I", "PASV", "STOR b",
                          "CWD /", "LIST"}));
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"a"}));
    QCOMPARE(h.Local.Log,
             QStringList({"Not copied: a (no reply from the Remote server after the other's)"}));
}

// While a file is relayed no second transfer starts, from either pane.
void TestTransferWalk::nothingElseStartsMeanwhile() {
    WalkHarness h;
    h.LocalTree.AddFile("/", "a");
    h.RemoteTree.AddFile("/", "r");
    HoldRelay(h.LocalServer);
    HoldRelay(h.RemoteServer);
    QVERIFY(h.Connect());
    QVERIFY(h.Walk.CanStart());
    h.Local.Select({"a"});
    h.Remote.Select({"r"});
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY(Received(h.RemoteServer, "STOR a"));
    QVERIFY(h.Walk.Busy());
    QVERIFY(!h.Walk.CanStart());
    QVERIFY(!h.Walk.StartTransfer(TransferDirection::RemoteToLocal));
    QVERIFY(!h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    h.LocalServer.Send("226 Transfer complete.\r\n");
    h.RemoteServer.Send("226 Transfer complete.\r\n");
    QVERIFY(h.WaitIdle());
    QVERIFY(h.Walk.CanStart());
    QCOMPARE(WalkHarness::Relayed(h.RemoteServer).filter("STOR "), QStringList({"STOR a"}));
    QCOMPARE(WalkHarness::Relayed(h.LocalServer).filter("STOR "), QStringList());
}

QTEST_GUILESS_MAIN(TestTransferWalk)
#include "tst_transfer_walk.moc"
