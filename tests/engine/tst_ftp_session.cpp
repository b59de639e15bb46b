// The control session against a scripted server: login paths, the state table's outcomes,
// failures with their exact event counts, and the component staying usable.

#include "engine/ftp.h"
#include "tests/support/fakeftpserver.h"
#include "tests/support/ftprecorder.h"
#include "tests/support/silentport.h"

#include <QTcpServer>
#include <QTest>

namespace {

constexpr int kWait = 5000;

void Aim(TFtp& ftp, const FakeFtpServer& server, const QString& user = "alice") {
    ftp.SetFtpServer(FakeFtpServer::Address());
    ftp.SetFtpPort(server.Port());
    ftp.SetUserName(user);
    ftp.SetUserPassword("secret");
    ftp.SetInitialDirectory("/start");
}

// A port with nothing listening on it.
quint16 ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestFtpSession : public QObject {
    Q_OBJECT
private slots:
    void loginSequence_data();
    void loginSequence();
    void serverKindFromSyst_data();
    void serverKindFromSyst();
    void refusedPassword();
    void greetingRefused();
    void refusedConnect();
    void unresolvableHost();
    void overlongHostNameRefused();
    void connectTimeout();
    void gatedCallWhileBusy();
    void gatedCallWhileDisconnected();
    void simpleCommands_data();
    void simpleCommands();
    void rename_data();
    void rename();
    void overlongReplyLine_data();
    void overlongReplyLine();
    void serverClosesConnection();
    void disconnectThenConnectAtOnce();
    void rawCommandWaitsForGatedReply();
    void gatedCallWaitsForRawReply();
    void sendLineStripsLineBreaks();
};

// The commands a login sends and whether OnLoggedIn follows, by what the server answers.
void TestFtpSession::loginSequence_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("userReply");
    QTest::addColumn<QByteArray>("restReply");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("restartReported");

    const QStringList full{"USER alice", "PASS secret", "SYST", "REST 100", "REST 0", "CWD /start"};
    QTest::newRow("plain login") << QByteArray("220 hi\r\n") << QByteArray("331 pw\r\n")
                                 << QByteArray("350 ok\r\n") << full << true << true;
    QTest::newRow("multi-line greeting gives one USER")
        << QByteArray("220-Welcome\r\n220-to the server\r\n221 not the end\r\n220 ready\r\n")
        << QByteArray("331 pw\r\n") << QByteArray("350 ok\r\n") << full << true << true;
    QTest::newRow("USER answered 230 sends no PASS")
        << QByteArray("220 hi\r\n") << QByteArray("230 welcome\r\n") << QByteArray("350 ok\r\n")
        << QStringList{"USER alice", "SYST", "REST 100", "REST 0", "CWD /start"} << true << true;
    QTest::newRow("REST probe answered 504 counts as answered")
        << QByteArray("220 hi\r\n") << QByteArray("331 pw\r\n") << QByteArray("504 no\r\n") << full
        << true << true;
    // Servers refuse the probe in ASCII mode ("501 Resuming transfers not allowed in ASCII
    // mode"): that must not cost the user the start folder.
    const QStringList noRestart{"USER alice", "PASS secret", "SYST", "REST 100", "CWD /start"};
    QTest::newRow("REST probe refused still enters the start folder")
        << QByteArray("220 hi\r\n") << QByteArray("331 pw\r\n")
        << QByteArray("501 not in ASCII mode\r\n") << noRestart << true << false;
    QTest::newRow("REST probe answered 200 still enters the start folder")
        << QByteArray("220 hi\r\n") << QByteArray("331 pw\r\n") << QByteArray("200 fine\r\n")
        << noRestart << true << false;
}

void TestFtpSession::loginSequence() {
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, userReply);
    QFETCH(QByteArray, restReply);
    QFETCH(QStringList, commands);
    QFETCH(bool, success);
    QFETCH(bool, restartReported);

    FakeFtpServer server;
    server.SetGreeting(greeting);
    server.On("USER", userReply);
    server.On("PASS", "230 ok\r\n");
    server.On("SYST", "215 UNIX Type: L8\r\n");
    server.On("REST", restReply);
    server.On("CWD", "250 ok\r\n");
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    QCOMPARE(server.Commands(), commands);
    QCOMPARE(ftp.Success(), success);
    QCOMPARE(rec.has("info 19"), restartReported);
    QCOMPARE(rec.count("loggedin"), 1);
    QCOMPARE(ftp.ServerType(), ftpstUNIX);
    QVERIFY(!ftp.Busy());
    QCOMPARE(rec.events.first(), QString("info 0 127.0.0.1"));
}

void TestFtpSession::serverKindFromSyst_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("kind");
    QTest::newRow("unix") << "215 UNIX Type: L8" << int(ftpstUNIX);
    QTest::newRow("windows nt 4.0") << "215 Windows_NT version 4.0" << int(ftpstWinNT4);
    QTest::newRow("windows nt 3.51") << "215 Windows_NT version 3.51" << int(ftpstWinNT);
    QTest::newRow("unix and vm: vm comes last") << "215 UNIX Type: L8 Version: VM" << int(ftpstVM);
    QTest::newRow("vm with vps") << "215 VM/VPS" << int(ftpstVMVPS);
    QTest::newRow("vms multinet") << "215 VMS MultiNet V4.1" << int(ftpstVmsMultinet);
    QTest::newRow("vms ucx") << "215 VMS" << int(ftpstVmsUcx);
    QTest::newRow("lower case is upper-cased") << "215 unix" << int(ftpstUNIX);
    QTest::newRow("refused") << "500 UNIX unknown command" << int(ftpstDefault);
    QTest::newRow("nothing known") << "215 Plan 9" << int(ftpstDefault);
    QTest::newRow("code only looked past") << "215 " << int(ftpstDefault);
}

void TestFtpSession::serverKindFromSyst() {
    QFETCH(QString, reply);
    QFETCH(int, kind);
    QCOMPARE(int(DetectServerType(reply)), kind);

    // The same through a login, which replaces whatever kind an earlier login left.
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("SYST", reply.toLatin1() + "\r\n");
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.SetServerType(ftpstRedhat);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    QCOMPARE(int(ftp.ServerType()), kind);
}

void TestFtpSession::refusedPassword() {
    FakeFtpServer server;
    server.On("USER", "331 pw\r\n");
    server.On("PASS", "530 Login incorrect\r\n");
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("quit"), kWait);
    QTest::qWait(50); // nothing further may follow
    QCOMPARE(rec.events, (QStringList{"info 0 127.0.0.1", "error 27 Error", "info 1 Disconnected",
                                      "ready", "quit"}));
    QVERIFY(!ftp.Connected());
    QVERIFY(!ftp.Success());
}

void TestFtpSession::greetingRefused() {
    FakeFtpServer server;
    server.SetGreeting("421 Too many users\r\n");
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("quit"), kWait);
    QTest::qWait(50);
    QCOMPARE(rec.events, (QStringList{"info 0 127.0.0.1", "error 26 Error", "quit"}));
    QVERIFY(server.Commands().isEmpty());
}

void TestFtpSession::refusedConnect() {
    TFtp ftp;
    FtpRecorder rec(ftp);
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(ClosedPort());
    ftp.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(rec.count("quit"), 2, kWait);
    QTest::qWait(50);
    QCOMPARE(rec.events, (QStringList{"error 12 Error", "quit", "quit"}));
}

void TestFtpSession::unresolvableHost() {
    TFtp ftp;
    FtpRecorder rec(ftp);
    ftp.SetFtpServer("no..such.host");
    ftp.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(rec.count("quit"), 2, kWait);
    QCOMPARE(rec.events, (QStringList{"info 2 no..such.host", "error 16 Error", "quit", "quit"}));
}

// The lookup and the address conversion have fixed limits; a longer text is refused whole,
// never cut into another host's name.
void TestFtpSession::overlongHostNameRefused() {
    for (const QString& server : {QString(68, 'a'), QString("1") + QString(31, '1')}) {
        TFtp ftp;
        FtpRecorder rec(ftp);
        ftp.SetFtpServer(server);
        ftp.Connect();
        QTRY_COMPARE_WITH_TIMEOUT(rec.count("quit"), 2, kWait);
        QVERIFY2(rec.has("error 16 Error"), qPrintable(rec.events.join('|')));
    }
}

// A connect that gets no answer at all is ended by the time-out.
void TestFtpSession::connectTimeout() {
    SilentPort silent;
    QVERIFY(silent.IsReady());
    TFtp ftp;
    FtpRecorder rec(ftp);
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(silent.Port());
    ftp.SetTimeOutConnect(1);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("quit"), 6000);
    QTest::qWait(50);
    QCOMPARE(rec.events, (QStringList{"error 8 Error", "quit"}));
}

void TestFtpSession::gatedCallWhileBusy() {
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("MKD", [](FakeFtpServer&, const QByteArray&) {}); // answered by the test
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    rec.events.clear();
    ftp.MakeDirectory("new");
    QTRY_VERIFY_WITH_TIMEOUT(server.Commands().contains("MKD new"), kWait);
    ftp.DeleteFile("other");
    QCOMPARE(rec.events, QStringList{"info 6"});
    server.Send("257 created\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("dircreated"), kWait);
    QCOMPARE(rec.events, (QStringList{"info 6", "ready", "dircreated"}));
    QVERIFY(!server.Commands().contains("DELE other"));
    QVERIFY(ftp.Success());
}

void TestFtpSession::gatedCallWhileDisconnected() {
    TFtp ftp;
    FtpRecorder rec(ftp);
    ftp.ChangeDirectory("/pub");
    ftp.ListDirectory(true);
    QTest::qWait(50);
    QCOMPARE(rec.events, (QStringList{"info 1", "info 1"}));
    QVERIFY(!ftp.Busy());
}

void TestFtpSession::simpleCommands_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("success");
    QTest::newRow("cwd ok") << "cwd" << QByteArray("250 ok\r\n") << "CWD /pub"
                            << QStringList{"ready", "dirchanged"} << true;
    QTest::newRow("cwd refused") << "cwd" << QByteArray("550 no\r\n") << "CWD /pub"
                                 << QStringList{"info 13", "ready", "dirchanged"} << false;
    QTest::newRow("cwd 350 after login is a failure")
        << "cwd" << QByteArray("350 odd\r\n") << "CWD /pub"
        << QStringList{"info 13", "ready", "dirchanged"} << false;
    QTest::newRow("mkd ok") << "mkd" << QByteArray("257 \"/x\" made\r\n") << "MKD x"
                            << QStringList{"ready", "dircreated"} << true;
    QTest::newRow("rmd refused") << "rmd" << QByteArray("550 not empty\r\n") << "RMD x"
                                 << QStringList{"info 13", "ready", "dirdeleted"} << false;
    QTest::newRow("dele ok") << "dele" << QByteArray("250 gone\r\n") << "DELE f.txt"
                             << QStringList{"ready", "filedeleted"} << true;
    QTest::newRow("multi-line answer with a foreign code inside")
        << "dele" << QByteArray("250-Deleted\r\n450 not this\r\n250 done\r\n") << "DELE f.txt"
        << QStringList{"ready", "filedeleted"} << true;
}

void TestFtpSession::simpleCommands() {
    QFETCH(QString, op);
    QFETCH(QByteArray, reply);
    QFETCH(QString, command);
    QFETCH(QStringList, events);
    QFETCH(bool, success);
    FakeFtpServer server;
    server.AddLoginRules();
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    server.On(command.section(' ', 0, 0).toLatin1(), reply);
    rec.events.clear();
    if (op == "cwd")
        ftp.ChangeDirectory("/pub");
    else if (op == "mkd")
        ftp.MakeDirectory("x");
    else if (op == "rmd")
        ftp.RemoveDirectory("x");
    else
        ftp.DeleteFile("f.txt");
    QTRY_COMPARE_WITH_TIMEOUT(rec.events.size(), events.size(), kWait);
    QTest::qWait(30);
    QCOMPARE(rec.events, events);
    QCOMPARE(server.Commands().last(), command);
    QCOMPARE(ftp.Success(), success);
    QVERIFY(!ftp.Busy());
}

void TestFtpSession::rename_data() {
    QTest::addColumn<QByteArray>("rnfrReply");
    QTest::addColumn<QByteArray>("rntoReply");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("success");
    QTest::newRow("renamed") << QByteArray("350 go on\r\n") << QByteArray("250 done\r\n")
                             << QStringList{"RNFR a b", "RNTO c d"}
                             << QStringList{"ready", "renamed"} << true;
    QTest::newRow("RNFR refused sends no RNTO")
        << QByteArray("550 missing\r\n") << QByteArray() << QStringList{"RNFR a b"}
        << QStringList{"info 13", "ready", "renamed"} << false;
    QTest::newRow("RNTO refused") << QByteArray("350 go on\r\n") << QByteArray("553 no\r\n")
                                  << QStringList{"RNFR a b", "RNTO c d"}
                                  << QStringList{"info 13", "ready", "renamed"} << false;
}

void TestFtpSession::rename() {
    QFETCH(QByteArray, rnfrReply);
    QFETCH(QByteArray, rntoReply);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, events);
    QFETCH(bool, success);
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("RNFR", rnfrReply);
    server.On("RNTO", rntoReply);
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    rec.events.clear();
    ftp.RenameFile("a b", "c d");
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("renamed"), kWait);
    QCOMPARE(rec.events, events);
    QCOMPARE(server.Commands().mid(6), commands);
    QCOMPARE(ftp.Success(), success);
}

// A server that sends an endless line must not make the client's memory grow with it.
void TestFtpSession::overlongReplyLine_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("terminated line") << QByteArray(MaxReplyLineLength + 10, 'x') + "\r\n";
    QTest::newRow("unterminated remainder") << QByteArray(MaxReplyLineLength + 10, 'x');
}

void TestFtpSession::overlongReplyLine() {
    QFETCH(QByteArray, reply);
    FakeFtpServer server;
    server.AddLoginRules();
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    rec.events.clear();
    server.Send("250-" + reply);
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("quit"), kWait);
    QCOMPARE(rec.events, (QStringList{"error 13 Error", "quit"}));
    QVERIFY(!ftp.Connected());
}

void TestFtpSession::serverClosesConnection() {
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("MKD", [](FakeFtpServer& s, const QByteArray&) { s.CloseControl(); });
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    rec.events.clear();
    ftp.MakeDirectory("x");
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("quit"), kWait);
    QCOMPARE(rec.events, (QStringList{"info 1 Disconnected", "ready", "dircreated", "quit"}));
    QVERIFY(!ftp.Connected());
}

// After Disconnect, even in the middle of an operation, a new Connect works at once and
// nothing of the dropped session completes into the new one.
void TestFtpSession::disconnectThenConnectAtOnce() {
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("MKD", [](FakeFtpServer&, const QByteArray&) {}); // never answered
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    ftp.MakeDirectory("x");
    QTRY_VERIFY_WITH_TIMEOUT(server.Commands().contains("MKD x"), kWait);
    QVERIFY(ftp.Busy());
    ftp.Disconnect();
    QVERIFY(!ftp.Busy());
    QVERIFY(!ftp.Connected());
    rec.events.clear();
    ftp.MakeDirectory("y"); // between the sessions: refused, nothing sent
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    QCOMPARE(server.Connections(), 2);
    QCOMPARE(rec.events.first(), QString("info 1"));
    QVERIFY(!rec.has("dircreated"));
    QVERIFY(!server.Commands().contains("MKD y"));
    QVERIFY(ftp.Connected());
}

// A raw command typed while a folder change waits for its answer would take that answer for
// its own: it is sent once the change is over, and both complete.
void TestFtpSession::rawCommandWaitsForGatedReply() {
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("NOOP", "200 noop ok\r\n");
    server.On("MKD", [](FakeFtpServer&, const QByteArray&) {}); // answered by the test
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    rec.events.clear();
    ftp.MakeDirectory("x");
    ftp.Quote("NOOP");
    QTest::qWait(50);
    QVERIFY(!server.Commands().contains("NOOP"));
    server.Send("257 made\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("info 20"), kWait);
    QCOMPARE(server.Commands().mid(6), (QStringList{"MKD x", "NOOP"}));
    QCOMPARE(rec.events, (QStringList{"ready", "dircreated", "info 20"}));
    QVERIFY(ftp.Success());
}

void TestFtpSession::gatedCallWaitsForRawReply() {
    FakeFtpServer server;
    server.AddLoginRules();
    server.On("STAT", [](FakeFtpServer&, const QByteArray&) {}); // answered by the test
    TFtp ftp;
    FtpRecorder rec(ftp);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    rec.events.clear();
    ftp.Quote("STAT");
    ftp.ChangeDirectory("/pub");
    QTest::qWait(50);
    QVERIFY(!server.Commands().contains("CWD /pub"));
    server.Send("211-status\r\n more\r\n211 end\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("dirchanged"), kWait);
    QCOMPARE(rec.events, (QStringList{"info 20", "ready", "dirchanged"}));
    QVERIFY(ftp.Success());
}

// Line breaks inside a command's text never reach the server: they would start a second
// command the user did not mean.
void TestFtpSession::sendLineStripsLineBreaks() {
    FakeFtpServer server;
    server.AddLoginRules();
    TFtp ftp;
    FtpRecorder rec(ftp, true);
    Aim(ftp, server);
    ftp.Connect();
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("loggedin"), kWait);
    ftp.ChangeDirectory("evil\r\nDELE x");
    QTRY_VERIFY_WITH_TIMEOUT(rec.has("dirchanged"), kWait);
    QCOMPARE(server.Commands().last(), QString("CWD evilDELE x"));
    QVERIFY(rec.has("info 5 CWD evilDELE x"));
}

QTEST_GUILESS_MAIN(TestFtpSession)
#include "tst_ftp_session.moc"
