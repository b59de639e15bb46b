// The socket's memory link, the connection fuzz targets feed the engine through: a session
// over it runs as over a socket (the greeting and replies read, commands sent in order, a
// reply split anywhere put together again), the peer's close ends the session, and the
// component's own end closes the link.

#include "engine/ftp.h"
#include "engine/memorylink.h"
#include "tests/support/ftprecorder.h"

#include <QTest>

namespace {

constexpr int kWaitMs = 5000;

struct LinkedSession {
    TMemoryLink link;
    TFtp ftp;
    FtpRecorder rec{ftp};
    QStringList sent;
    QByteArray pending;

    LinkedSession() {
        ftp.UseMemoryLink(&link);
        ftp.SetFtpServer("127.0.0.1");
        ftp.SetUserName("u");
        ftp.SetUserPassword("p");
        ftp.SetInitialDirectory("/start");
    }
    // Waits for the next command line the component sends.
    QString NextCommand() {
        const bool got = QTest::qWaitFor(
            [&] {
                pending += link.TakeSent();
                return pending.contains("\r\n");
            },
            kWaitMs);
        if (!got)
            return QString();
        const qsizetype end = pending.indexOf("\r\n");
        const QString line = QString::fromLatin1(pending.left(end));
        pending.remove(0, end + 2);
        sent << line;
        return line;
    }
    // Answers each command of the login as a plain server does, the replies cut in two.
    bool LogIn() {
        ftp.Connect();
        if (!QTest::qWaitFor([&] { return link.ClientOpen(); }, kWaitMs))
            return false;
        link.PeerSend("22");
        link.PeerSend("0 hi\r\n");
        const QList<QPair<QString, QByteArray>> script = {
            {"USER u", "331 pw\r\n"},
            {"PASS p", "230 in\r\n"},
            {"SYST", "215 UNIX Type: L8\r\n"},
            {"REST 100", "350 ok\r\n"},
            {"REST 0", "350 ok\r\n"},
            {"CWD /start", "250 ok\r\n"},
            {"FEAT", "211-f\r\n MDTM\r\n211 end\r\n"}};
        for (const auto& [command, reply] : script) {
            if (NextCommand() != command)
                return false;
            link.PeerSend(reply.left(3));
            link.PeerSend(reply.mid(3));
        }
        return QTest::qWaitFor([&] { return rec.has("loggedin"); }, kWaitMs);
    }
};

} // namespace

class TestMemoryLink : public QObject {
    Q_OBJECT
private slots:
    void sessionRunsOverTheLink();
    void peerCloseEndsTheSession();
    void disconnectClosesTheLink();
};

void TestMemoryLink::sessionRunsOverTheLink() {
    LinkedSession s;
    QVERIFY2(s.LogIn(), qPrintable(s.sent.join(" | ")));
    QVERIFY(s.ftp.HasFeature("MDTM"));
    QDateTime time;
    s.ftp.OnFileTime = [&time](QObject*, const QDateTime& utc) { time = utc; };
    s.ftp.SendMdtm("a");
    s.ftp.SendSize("a");
    QCOMPARE(s.NextCommand(), QString("MDTM a"));
    QVERIFY(!s.link.HasSent()); // SIZE waits for the reply to MDTM
    s.link.PeerSend("213 20240501140312\r\n");
    QCOMPARE(s.NextCommand(), QString("SIZE a"));
    QCOMPARE(time, QDateTime(QDate(2024, 5, 1), QTime(14, 3, 12), Qt::UTC));
}

void TestMemoryLink::peerCloseEndsTheSession() {
    LinkedSession s;
    QVERIFY(s.LogIn());
    s.link.PeerClose();
    QTRY_VERIFY_WITH_TIMEOUT(s.rec.has("quit"), kWaitMs);
    QVERIFY(!s.ftp.Connected());
    QVERIFY(!s.link.ClientOpen());
}

void TestMemoryLink::disconnectClosesTheLink() {
    LinkedSession s;
    QVERIFY(s.LogIn());
    s.ftp.Disconnect();
    QVERIFY(!s.link.ClientOpen());
    QVERIFY(!s.ftp.Connected());
    // A new connect opens it afresh.
    s.rec.events.clear();
    QVERIFY(s.LogIn());
}

QTEST_GUILESS_MAIN(TestMemoryLink)
#include "tst_memorylink.moc"
