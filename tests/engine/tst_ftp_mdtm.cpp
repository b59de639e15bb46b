// MDTM: the reply's time read alone, the command against the scripted server (a plain time, a
// fraction of a second, garbage, a refusal) and against each real server program, and the
// lookup that asks it for a few names in turn.

#include "engine/ftp.h"
#include "engine/ftp_mlsd.h"
#include "engine/mdtmlookup.h"
#include "tests/support/fakesession.h"
#include "tests/support/ftpservers.h"
#include "tests/support/realsession.h"

#include <QTest>

#include <utime.h>

namespace {

constexpr int kWaitMs = 5000;

QDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Records every OnFileTime of a session, in order.
struct TimeRecorder {
    QList<QDateTime> times;
    explicit TimeRecorder(TFtp& ftp) {
        ftp.OnFileTime = [this](QObject*, const QDateTime& utc) { times << utc; };
    }
};

bool SetDiskTime(const QString& path, const QDateTime& utc) {
    utimbuf times{};
    times.actime = time_t(utc.toSecsSinceEpoch());
    times.modtime = times.actime;
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

} // namespace

class TestFtpMdtm : public QObject {
    Q_OBJECT
private slots:
    void replyTime_data();
    void replyTime();
    void againstScriptedServer_data();
    void againstScriptedServer();
    void lookupAsksEachNameInTurn();
    void lookupEndsWhenTheSessionEnds_data();
    void lookupEndsWhenTheSessionEnds();
    void realServers_data();
    void realServers();
};

void TestFtpMdtm::replyTime_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("plain") << "213 20240501140312" << Utc(2024, 5, 1, 14, 3, 12);
    QTest::newRow("trailing blanks") << "213 20240501140312  " << Utc(2024, 5, 1, 14, 3, 12);
    QTest::newRow("one fraction digit")
        << "213 20240501140312.5" << Utc(2024, 5, 1, 14, 3, 12, 500);
    QTest::newRow("three fraction digits")
        << "213 19980615100045.014" << Utc(1998, 6, 15, 10, 0, 45, 14);
    QTest::newRow("microseconds cut to milliseconds")
        << "213 20240501140312.123987" << Utc(2024, 5, 1, 14, 3, 12, 123);
    QTest::newRow("leap day") << "213 20240229235959" << Utc(2024, 2, 29, 23, 59, 59);
    // A clock that wrote the year as 19 and then the years since 1900 ("19124").
    QTest::newRow("year 19100 shape") << "213 191240501140312" << QDateTime();
    QTest::newRow("refused") << "550 a.txt: No such file or directory." << QDateTime();
    QTest::newRow("not implemented") << "502 MDTM not understood" << QDateTime();
    QTest::newRow("other 2xx") << "200 20240501140312" << QDateTime();
    QTest::newRow("garbage") << "213 yesterday at noon" << QDateTime();
    QTest::newRow("too short") << "213 2024050114031" << QDateTime();
    QTest::newRow("month 13") << "213 20241301140312" << QDateTime();
    QTest::newRow("hour 24") << "213 20240501240312" << QDateTime();
    QTest::newRow("dot without digits") << "213 20240501140312." << QDateTime();
    QTest::newRow("letters in the fraction") << "213 20240501140312.5x" << QDateTime();
    QTest::newRow("ten fraction digits") << "213 20240501140312.1234567890" << QDateTime();
    QTest::newRow("sign") << "213 +20240501140312" << QDateTime();
    QTest::newRow("nothing after the code") << "213 " << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TestFtpMdtm::replyTime() {
    QFETCH(QString, reply);
    QFETCH(QDateTime, expected);
    const QDateTime got = MdtmReplyTime(reply);
    QCOMPARE(got.isValid(), expected.isValid());
    if (!expected.isValid())
        return;
    QCOMPARE(got, expected);
    QCOMPARE(got.timeSpec(), Qt::UTC);
}

void TestFtpMdtm::againstScriptedServer_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("good") << QByteArray("213 20240501140312\r\n") << Utc(2024, 5, 1, 14, 3, 12);
    QTest::newRow("fraction") << QByteArray("213 20240501140312.25\r\n")
                              << Utc(2024, 5, 1, 14, 3, 12, 250);
    QTest::newRow("garbage") << QByteArray("213 \x01\xff not a time\r\n") << QDateTime();
    QTest::newRow("550") << QByteArray("550 No such file\r\n") << QDateTime();
    QTest::newRow("multi-line 213")
        << QByteArray("213-the time\r\n213 20240501140312\r\n") << Utc(2024, 5, 1, 14, 3, 12);
}

// The command goes out as "MDTM <name>", one OnFileTime follows per command, the session stays
// idle and usable (a SIZE after it gets its own answer).
void TestFtpMdtm::againstScriptedServer() {
    QFETCH(QByteArray, reply);
    QFETCH(QDateTime, expected);
    FakeSession s;
    s.server.On("MDTM", reply);
    s.server.On("SIZE", "213 42\r\n");
    QVERIFY(s.LogIn());
    TimeRecorder times(s.ftp);
    qint64 size = -2;
    s.ftp.OnFileSize = [&size](QObject*, qint64 bytes) { size = bytes; };
    s.ftp.SendMdtm("dir/a b.txt");
    s.ftp.SendSize("dir/a b.txt");
    QTRY_COMPARE_WITH_TIMEOUT(size, 42, kWaitMs);
    QCOMPARE(times.times.size(), 1);
    QCOMPARE(times.times.first().isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(times.times.first(), expected);
    QCOMPARE(s.CommandsAfterLogin(), QStringList({"MDTM dir/a b.txt", "SIZE dir/a b.txt"}));
    QVERIFY(!s.ftp.Busy());
    QVERIFY(s.ftp.Connected());
}

// One MDTM at a time, each after the last one's reply, in the order given, a repeated name
// once; a refused name is left out; the handler the lookup replaced gets its slot back.
void TestFtpMdtm::lookupAsksEachNameInTurn() {
    FakeSession s;
    s.server.On("MDTM a", "213 20240101000001\r\n");
    s.server.On("MDTM b", "550 gone\r\n");
    s.server.On("MDTM c", "213 20240101000003.5\r\n");
    QVERIFY(s.LogIn());
    int ownerTimes = 0;
    s.ftp.OnFileTime = [&ownerTimes](QObject*, const QDateTime&) { ++ownerTimes; };
    TModifiedTimeLookup lookup(s.ftp);
    std::optional<TModifiedTimes> result;
    lookup.OnDone = [&result](const TModifiedTimes& times) { result = times; };
    QVERIFY(lookup.Start({"a", "b", "a", "c"}));
    QVERIFY(!lookup.Start({"x"}));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    const TModifiedTimes want{{"a", Utc(2024, 1, 1, 0, 0, 1)},
                              {"c", Utc(2024, 1, 1, 0, 0, 3, 500)}};
    QCOMPARE(*result, want);
    QCOMPARE(s.CommandsAfterLogin(), QStringList({"MDTM a", "MDTM b", "MDTM c"}));
    QVERIFY(!lookup.Running());
    QCOMPARE(ownerTimes, 0);
    s.ftp.SendMdtm("a");
    QTRY_COMPARE_WITH_TIMEOUT(ownerTimes, 1, kWaitMs);
    // An empty list ends too, after Start has returned.
    result.reset();
    QVERIFY(lookup.Start({}));
    QVERIFY(!result.has_value());
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QVERIFY(result->isEmpty());
}

void TestFtpMdtm::lookupEndsWhenTheSessionEnds_data() {
    QTest::addColumn<bool>("silent");
    QTest::newRow("server closes") << false;
    QTest::newRow("server falls silent") << true;
}

// A server that closes, or says nothing, while an MDTM waits: the lookup ends with what it had
// (the silence at the reply time-out), the session's own quit handler still hears the quit.
void TestFtpMdtm::lookupEndsWhenTheSessionEnds() {
    QFETCH(bool, silent);
    FakeSession s;
    s.server.On("MDTM a", "213 20240101000001\r\n");
    s.server.On("MDTM b", [silent](FakeFtpServer& server, const QByteArray&) {
        if (!silent)
            server.CloseControl();
    });
    QVERIFY(s.LogIn());
    s.ftp.SetReplyTimeoutMs(300);
    TModifiedTimeLookup lookup(s.ftp);
    std::optional<TModifiedTimes> result;
    lookup.OnDone = [&result](const TModifiedTimes& times) { result = times; };
    QVERIFY(lookup.Start({"a", "b", "c"}));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kWaitMs);
    QCOMPARE(*result, (TModifiedTimes{{"a", Utc(2024, 1, 1, 0, 0, 1)}}));
    QVERIFY(s.rec.has("quit"));
    QVERIFY(!s.server.Commands().contains("MDTM c"));
}

void TestFtpMdtm::realServers_data() {
    QTest::addColumn<FtpServerKind>("kind");
    QTest::addColumn<QString>("address");
    QTest::newRow("pyftpdlib") << FtpServerKind::Pyftpdlib << "127.0.0.211";
    QTest::newRow("vsftpd") << FtpServerKind::Vsftpd << "127.0.0.212";
    QTest::newRow("pure-ftpd") << FtpServerKind::PureFtpd << "127.0.0.213";
    QTest::newRow("proftpd") << FtpServerKind::Proftpd << "127.0.0.214";
}

// The time on the server's disk comes back in UTC, to the second; a missing file gives an
// invalid time; the lookup hands back the files it found.
void TestFtpMdtm::realServers() {
    QFETCH(FtpServerKind, kind);
    QFETCH(QString, address);
    RealFtpServer server;
    ORVA_REQUIRE_SERVER(server, kind, address);
    const QDateTime recent = QDateTime::currentDateTimeUtc().addDays(-40).addSecs(-17);
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(recent.toSecsSinceEpoch(), Qt::UTC);
    const QDateTime old = Utc(2009, 2, 13, 23, 31, 30);
    QVERIFY(server.MakeDir("sub"));
    QVERIFY(server.WriteFile("sub/recent.txt", "r") && server.WriteFile("old.txt", "o"));
    QVERIFY(SetDiskTime(server.FilePath("sub/recent.txt"), stamp));
    QVERIFY(SetDiskTime(server.FilePath("old.txt"), old));
    QVERIFY(server.AdoptTree());
    RealSession c(server, "/");
    QVERIFY(c.LogIn());
    TimeRecorder times(c.ftp);
    c.ftp.SendMdtm("sub/recent.txt");
    c.ftp.SendMdtm("missing.txt");
    QTRY_COMPARE_WITH_TIMEOUT(times.times.size(), 2, RealSession::kWaitMs);
    QCOMPARE(times.times.at(0), stamp);
    QVERIFY(!times.times.at(1).isValid());

    TModifiedTimeLookup lookup(c.ftp);
    std::optional<TModifiedTimes> result;
    lookup.OnDone = [&result](const TModifiedTimes& found) { result = found; };
    QVERIFY(lookup.Start({"old.txt", "missing.txt", "sub/recent.txt"}));
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), RealSession::kWaitMs);
    QCOMPARE(*result, (TModifiedTimes{{"old.txt", old}, {"sub/recent.txt", stamp}}));
    QVERIFY(c.ftp.Connected());
}

QTEST_GUILESS_MAIN(TestFtpMdtm)
#include "tst_ftp_mdtm.moc"
