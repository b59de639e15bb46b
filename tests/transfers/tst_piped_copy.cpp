// A copy through this computer where one side is a scripted server and the other a real one:
// a source that stalls, floods past its size or answers out of order, passive replies that
// are refused, malformed or name another host, a data port that never answers, a target that
// resets mid-file or never confirms its upload.

#include "tests/support/fakeftpserver.h"
#include "tests/support/silentport.h"
#include "tests/support/testfiles.h"
#include "tests/transfers/pipedfixture.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

constexpr int kStallMs = 500;

TConnectionProfile FakeProfile(const FakeFtpServer& fake) {
    TConnectionProfile profile;
    profile.Host = FakeFtpServer::Address();
    profile.Port = fake.Port();
    profile.User = "u";
    profile.Password = "p";
    return profile;
}

// The login as the fake sees it, up to FEAT (which it does not script).
QStringList LoginCommands() {
    return {"USER u", "PASS p", "SYST", "REST 100", "REST 0", "CWD /", "FEAT"};
}

// "229 ... (|||port|)" for the fake's own passive port.
void ServeEpsv(FakeFtpServer& fake) {
    fake.On("EPSV", [](FakeFtpServer& f, const QByteArray&) {
        f.Send("229 Entering Extended Passive Mode (|||" + QByteArray::number(f.ListenPassive()) +
               "|)\r\n");
    });
}

void ScriptAbort(FakeFtpServer& fake) {
    fake.On("ABOR", "426 Transfer aborted.\r\n226 Abort successful.\r\n");
}

enum class SourceRetr { Whole, ReplyBeforeData, StallAfterPart, MoreThanItsSize, OfferingPret };

} // namespace

Q_DECLARE_METATYPE(SourceRetr)

class TestPipedCopy : public QObject {
    Q_OBJECT
private slots:
    void scriptedSource_data();
    void scriptedSource();
    void passiveReplies_data();
    void passiveReplies();
    void targetResetsMidFile();
    void targetNeverConfirmsTheUpload();
    void targetStopsTakingData();
    void stopBeforeTheTransfer();
    void accountOfTheProfile();
    void serverThatNeverAnswersTheConnect();
};

void TestPipedCopy::scriptedSource_data() {
    QTest::addColumn<SourceRetr>("retr");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("targetBytes");
    QTest::newRow("whole file") << SourceRetr::Whole << "done sized"
                                << "226 Transfer complete." << 300'000;
    QTest::newRow("PRET and SIZE offered") << SourceRetr::OfferingPret << "done sized"
                                           << "226 Transfer complete." << 300'000;
    QTest::newRow("226 before the data") << SourceRetr::ReplyBeforeData << "done sized"
                                         << "226 Transfer complete." << 300'000;
    QTest::newRow("stall after part") << SourceRetr::StallAfterPart << "failed transient"
                                      << "The source sent no data for 0.5 s" << 100'000;
    QTest::newRow("more than its size")
        << SourceRetr::MoreThanItsSize << "failed transient"
        << "The source sent more than the 1000 bytes its SIZE announced" << 0;
}

// The target is a real pyftpdlib: what it holds afterwards is what the copy delivered, the
// partial file of a failure included.
void TestPipedCopy::scriptedSource() {
    QFETCH(SourceRetr, retr);
    QFETCH(QString, end);
    QFETCH(QString, text);
    QFETCH(int, targetBytes);
    RealFtpServer target;
    ORVA_REQUIRE_SERVER(target, FtpServerKind::Pyftpdlib, "127.0.0.3");
    const QByteArray data = Noise(300'000, 3);
    FakeFtpServer source;
    source.AddLoginRules();
    source.On("TYPE I", "200 Type set to I.\r\n");
    ServeEpsv(source);
    ScriptAbort(source);
    if (retr == SourceRetr::MoreThanItsSize) {
        source.On("FEAT", "211-Features:\r\n SIZE\r\n211 End\r\n");
        source.On("SIZE", "213 1000\r\n");
    }
    if (retr == SourceRetr::OfferingPret) {
        source.On("FEAT", "211-Features:\r\n PRET\r\n SIZE\r\n211 End\r\n");
        source.On("SIZE", "213 300000\r\n");
        source.On("PRET", "200 OK, next transfer will be RETR\r\n");
    }
    source.On("RETR", [&](FakeFtpServer& f, const QByteArray&) {
        QVERIFY(f.AcceptPassive());
        f.Send("150 Opening BINARY mode data connection.\r\n");
        if (retr == SourceRetr::StallAfterPart) {
            f.SendData(data.left(100'000));
            return;
        }
        if (retr == SourceRetr::ReplyBeforeData)
            f.Send("226 Transfer complete.\r\n");
        f.SendData(data);
        f.CloseData();
        if (retr != SourceRetr::ReplyBeforeData)
            QVERIFY(WaitUntil([&] { return !f.DataOpen(); }, 5000));
        if (retr != SourceRetr::ReplyBeforeData)
            f.Send("226 Transfer complete.\r\n");
    });

    PipedRun run;
    run.copy.SetStallMs(kStallMs);
    run.copy.Start(FakeProfile(source), "/big.bin", ServerProfile(target), "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(20000), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{end});
    QCOMPARE(run.endText, text);
    QTRY_COMPARE_WITH_TIMEOUT(target.ReadFile("copy.bin"), data.left(targetBytes), 5000);
    QStringList commands = LoginCommands();
    commands << "TYPE I";
    if (retr == SourceRetr::MoreThanItsSize || retr == SourceRetr::OfferingPret)
        commands << "SIZE /big.bin";
    if (retr == SourceRetr::OfferingPret)
        commands << "PRET RETR /big.bin";
    commands << "EPSV"
             << "RETR /big.bin";
    if (retr == SourceRetr::StallAfterPart)
        commands << "ABOR";
    QStringList received = source.Commands();
    // The flood ends the copy while RETR still waits for its reply, or just after its "226":
    // ABOR goes out only in the first case.
    if (retr == SourceRetr::MoreThanItsSize && received.endsWith("ABOR"))
        received.removeLast();
    QCOMPARE(received, commands);
}

void TestPipedCopy::passiveReplies_data() {
    QTest::addColumn<QByteArray>("epsv");
    QTest::addColumn<QByteArray>("pasv");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("both refused")
        << QByteArray("500 EPSV not understood") << QByteArray("500 PASV not understood")
        << "failed permanent"
        << "The source server opened no passive data connection: 500 PASV not understood";
    QTest::newRow("port zero, then five numbers")
        << QByteArray("229 Entering Extended Passive Mode (|||0|)")
        << QByteArray("227 Entering Passive Mode (127,0,0,1,4)") << "failed permanent"
        << "The source server opened no passive data connection: 227 Entering Passive Mode "
           "(127,0,0,1,4)";
    QTest::newRow("busy, then refused")
        << QByteArray("421 Too many connections") << QByteArray("425 No passive ports free")
        << "failed transient"
        << "The source server opened no passive data connection: 425 No passive ports free";
    // %PORT%: the fake's passive port as the 227 reply's last two numbers.
    QTest::newRow("PASV names another host")
        << QByteArray("500 EPSV not understood")
        << QByteArray("227 Entering Passive Mode (10,9,8,7,%PORT%)") << "done sized"
        << "226 Transfer complete.";
    QTest::newRow("data port never answers")
        << QByteArray("229 Entering Extended Passive Mode (|||%SILENT%|)") << QByteArray()
        << "failed transient"
        << "The source's data connection did not open in 0.5 s";
}

// EPSV first, PASV when EPSV gives no port; the data connection goes to the server the
// control connection reached, whatever a 227 names.
void TestPipedCopy::passiveReplies() {
    QFETCH(QByteArray, epsv);
    QFETCH(QByteArray, pasv);
    QFETCH(QString, end);
    QFETCH(QString, text);
    RealFtpServer target;
    ORVA_REQUIRE_SERVER(target, FtpServerKind::Pyftpdlib, "127.0.0.3");
    SilentPort silent;
    QVERIFY(silent.IsReady());
    const QByteArray data = Noise(50'000, 4);
    FakeFtpServer source;
    source.AddLoginRules();
    source.On("TYPE I", "200 Type set to I.\r\n");
    ScriptAbort(source);
    source.On("EPSV", epsv.replace("%SILENT%", QByteArray::number(silent.Port())) + "\r\n");
    source.On("PASV", [pasv](FakeFtpServer& f, const QByteArray&) {
        const quint16 port = f.ListenPassive();
        QByteArray reply = pasv;
        reply.replace("%PORT%",
                      QByteArray::number(port / 256) + "," + QByteArray::number(port % 256));
        f.Send(reply + "\r\n");
    });
    source.On("RETR", [&](FakeFtpServer& f, const QByteArray&) {
        f.Send("150 Opening BINARY mode data connection.\r\n");
        if (!f.AcceptPassive())
            return; // the silent port: nothing comes
        f.SendData(data);
        f.CloseData();
        QVERIFY(WaitUntil([&] { return !f.DataOpen(); }, 5000));
        f.Send("226 Transfer complete.\r\n");
    });

    PipedRun run;
    run.copy.SetStallMs(kStallMs);
    run.copy.Start(FakeProfile(source), "/file.bin", ServerProfile(target), "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(20000), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{end});
    QCOMPARE(run.endText, text);
    bool present = false;
    const QByteArray copied = target.ReadFile("copy.bin", &present);
    if (end.startsWith("done")) {
        QVERIFY(copied == data);
        QVERIFY2(run.log.contains("source: Passive address 10.9.8.7 replaced by the server's own "
                                  "address 127.0.0.1"),
                 qPrintable(run.log.join('\n')));
    } else {
        // The target is asked nothing before the source sends: it holds no file.
        QVERIFY(!present);
    }
}

// The target's data connection reset mid-file (the real source keeps sending): the copy ends
// at once with the target named, ABOR goes to the target's STOR, and the bytes that went are
// the file's first ones.
void TestPipedCopy::targetResetsMidFile() {
    RealFtpServer source;
    ORVA_REQUIRE_SERVER(source, FtpServerKind::Pyftpdlib, "127.0.0.2");
    const QByteArray data = Noise(8 * 1024 * 1024, 6);
    QVERIFY(source.WriteFile("file.bin", data));
    FakeFtpServer target;
    target.AddLoginRules();
    target.On("TYPE I", "200 Type set to I.\r\n");
    ServeEpsv(target);
    ScriptAbort(target);
    target.On("STOR", [](FakeFtpServer& f, const QByteArray&) {
        QVERIFY(f.AcceptPassive());
        f.Send("150 Ok to send data.\r\n");
    });

    PipedRun run;
    run.copy.Start(ServerProfile(source), "/file.bin", FakeProfile(target), "/copy.bin", 0);
    QByteArray received;
    QVERIFY2(WaitUntil(
                 [&] {
                     received += target.TakeData();
                     return received.size() >= 200'000;
                 },
                 20000),
             qPrintable(run.log.join('\n')));
    target.ResetData();
    // Well inside the stall bound: the reset itself ends the copy.
    QVERIFY2(run.WaitEnd(10000), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{"failed transient"});
    QVERIFY2(run.endText.startsWith("The target's data connection"), qPrintable(run.endText));
    QVERIFY(data.startsWith(received));
    QStringList commands = LoginCommands();
    commands << "TYPE I"
             << "EPSV"
             << "STOR /copy.bin"
             << "ABOR";
    QCOMPARE(target.Commands(), commands);
}

// A target that takes every byte and never answers STOR: the reply time-out ends the copy.
void TestPipedCopy::targetNeverConfirmsTheUpload() {
    RealFtpServer source;
    ORVA_REQUIRE_SERVER(source, FtpServerKind::Pyftpdlib, "127.0.0.2");
    const QByteArray data = Noise(100'000, 8);
    QVERIFY(source.WriteFile("file.bin", data));
    FakeFtpServer target;
    target.AddLoginRules();
    target.On("TYPE I", "200 Type set to I.\r\n");
    ServeEpsv(target);
    target.On("STOR", [](FakeFtpServer& f, const QByteArray&) {
        QVERIFY(f.AcceptPassive());
        f.Send("150 Ok to send data.\r\n");
    });

    PipedRun run;
    run.copy.SetReplyTimeoutMs(700);
    QByteArray received;
    run.copy.Start(ServerProfile(source), "/file.bin", FakeProfile(target), "/copy.bin", 0);
    QVERIFY2(WaitUntil(
                 [&] {
                     received += target.TakeData();
                     return !run.ends.isEmpty() && !run.copy.Running();
                 },
                 20000),
             qPrintable(run.log.join('\n')));
    received += target.TakeData();
    QCOMPARE(run.ends, QStringList{"failed transient"});
    QCOMPARE(run.endText, QString("The target server's session ended during the transfer"));
    QVERIFY(received == data);
}

// A target that stops reading mid-file: the buffer fills, the source is no longer read, and
// the stall watch ends the copy naming the target.
void TestPipedCopy::targetStopsTakingData() {
    RealFtpServer source;
    ORVA_REQUIRE_SERVER(source, FtpServerKind::Pyftpdlib, "127.0.0.2");
    // More than the loopback sockets' buffers and the copy's own buffer hold together.
    QVERIFY(source.WriteFile("file.bin", Noise(32 * 1024 * 1024, 12)));
    FakeFtpServer target;
    target.AddLoginRules();
    target.On("TYPE I", "200 Type set to I.\r\n");
    ServeEpsv(target);
    ScriptAbort(target);
    target.On("STOR", [](FakeFtpServer& f, const QByteArray&) {
        QVERIFY(f.AcceptPassive());
        f.StopReadingData();
        f.Send("150 Ok to send data.\r\n");
    });

    PipedRun run;
    run.copy.SetStallMs(kStallMs);
    run.copy.Start(ServerProfile(source), "/file.bin", FakeProfile(target), "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(20000), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{"failed transient"});
    QCOMPARE(run.endText, QString("The target took no data for 0.5 s"));
    QCOMPARE(run.copy.PeakBufferedBytes(), qint64(kPipeBufferBytes));
    QCOMPARE(target.Commands().last(), QString("ABOR"));
}

// Stop before any transfer: nothing is aborted, nothing reaches RETR, the end comes at once.
void TestPipedCopy::stopBeforeTheTransfer() {
    // Both logins wait for the reply to SYST, which never comes.
    FakeFtpServer source;
    source.AddLoginRules();
    source.On("SYST", [](FakeFtpServer&, const QByteArray&) {});
    FakeFtpServer target;
    target.AddLoginRules();
    target.On("SYST", [](FakeFtpServer&, const QByteArray&) {});
    PipedRun run;
    run.copy.Start(FakeProfile(source), "/file.bin", FakeProfile(target), "/copy.bin", 0);
    QVERIFY(WaitUntil(
        [&] { return source.Commands().contains("SYST") && target.Commands().contains("SYST"); },
        5000));
    run.copy.Abort();
    QVERIFY(run.WaitEnd(5000));
    QCOMPARE(run.ends, QStringList{"failed transient"});
    QCOMPARE(run.endText, QString("Copy stopped"));
    QVERIFY(!source.Commands().contains("RETR /file.bin"));
    QVERIFY(!target.Commands().contains("STOR /copy.bin"));
}

// A server that wants an account after the password gets the profile's, on both sessions.
void TestPipedCopy::accountOfTheProfile() {
    FakeFtpServer source;
    FakeFtpServer target;
    for (FakeFtpServer* fake : {&source, &target}) {
        fake->AddLoginRules();
        fake->On("PASS", "332 Need account for login.\r\n");
        fake->On("ACCT", "230 Logged in.\r\n");
        fake->On("SYST", [](FakeFtpServer&, const QByteArray&) {});
    }
    TConnectionProfile sourceProfile = FakeProfile(source);
    sourceProfile.Account = "billing";
    TConnectionProfile targetProfile = FakeProfile(target);
    targetProfile.Account = "archive";
    PipedRun run;
    run.copy.Start(sourceProfile, "/file.bin", targetProfile, "/copy.bin", 0);
    QVERIFY(WaitUntil(
        [&] { return source.Commands().contains("SYST") && target.Commands().contains("SYST"); },
        5000));
    QCOMPARE(source.Commands(), QStringList({"USER u", "PASS p", "ACCT billing", "SYST"}));
    QCOMPARE(target.Commands(), QStringList({"USER u", "PASS p", "ACCT archive", "SYST"}));
    run.copy.Abort();
    QVERIFY(run.WaitEnd(5000));
}

// A source whose port takes no connection: the login's own bound ends the copy, and the
// target, logged in meanwhile, is let go without a STOR.
void TestPipedCopy::serverThatNeverAnswersTheConnect() {
    SilentPort silent;
    QVERIFY(silent.IsReady());
    TConnectionProfile source;
    source.Host = "127.0.0.1";
    source.Port = silent.Port();
    source.User = "u";
    source.Password = "p";
    FakeFtpServer target;
    target.AddLoginRules();
    target.On("TYPE I", "200 Type set to I.\r\n");
    PipedRun run;
    run.copy.SetReplyTimeoutMs(700);
    QElapsedTimer timer;
    timer.start();
    run.copy.Start(source, "/file.bin", FakeProfile(target), "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(10000), qPrintable(run.log.join('\n')));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(run.ends == QStringList{"failed transient"} &&
                 run.endText == "The source server's session ended",
             qPrintable(run.endText + '\n' + run.log.join('\n')));
    QCOMPARE(target.Commands(), LoginCommands() << "TYPE I");
}

QTEST_GUILESS_MAIN(TestPipedCopy)
#include "tst_piped_copy.moc"
