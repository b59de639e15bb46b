// The relay's delay: each way a byte takes the delay, so a reply comes a round trip (twice the
// delay) after its command, the bytes in order and whole, and a close follows the bytes
// before it. The fixture the benchmarks put in front of control ports is only as good as this.

#include "tests/support/tcprelay.h"
#include "tests/support/waituntil.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

constexpr int kWaitMs = 5000;

// Answers every line it gets with "ok <line>", at once, and closes after it when told to.
class EchoServer : public QObject {
public:
    explicit EchoServer(bool closeAfterAnswer = false) : FCloseAfterAnswer(closeAfterAnswer) {
        FServer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* peer = FServer.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                while (peer->canReadLine())
                    peer->write("ok " + peer->readLine());
                if (FCloseAfterAnswer)
                    peer->disconnectFromHost();
            });
            FPeers.append(peer);
        });
    }
    quint16 Port() const { return FServer.serverPort(); }

private:
    QTcpServer FServer;
    QList<QTcpSocket*> FPeers;
    bool FCloseAfterAnswer = false;
};

} // namespace

class TestTcpRelay : public QObject {
    Q_OBJECT
private slots:
    void roundTripTakesTwiceTheDelay_data();
    void roundTripTakesTwiceTheDelay();
    void closeComesAfterTheBytes();
};

void TestTcpRelay::roundTripTakesTwiceTheDelay_data() {
    QTest::addColumn<int>("delayMs");
    QTest::newRow("no delay") << 0;
    QTest::newRow("25 ms each way") << 25;
    QTest::newRow("60 ms each way") << 60;
}

void TestTcpRelay::roundTripTakesTwiceTheDelay() {
    QFETCH(int, delayMs);
    EchoServer echo;
    TcpRelay relay(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), echo.Port());
    relay.SetDelayMs(delayMs);
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), relay.Port());
    QVERIFY(client.waitForConnected(kWaitMs));
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
    // Three round trips one after the other, then a burst of lines in one write.
    for (int i = 0; i < 3; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + "\r\n";
        const QByteArray expected = "ok " + line;
        received.clear();
        QElapsedTimer clock;
        clock.start();
        client.write(line);
        QVERIFY(WaitUntil([&] { return received.size() >= expected.size(); }, kWaitMs));
        const qint64 ms = clock.elapsed();
        QCOMPARE(received, expected);
        QVERIFY2(ms >= 2 * delayMs, qPrintable(QString::number(ms)));
        QVERIFY2(ms < 2 * delayMs + 40, qPrintable(QString::number(ms)));
    }
    received.clear();
    QByteArray burst;
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        const QByteArray line = "burst " + QByteArray::number(i) + "\r\n";
        burst += line;
        expected += "ok " + line;
    }
    client.write(burst);
    QVERIFY(WaitUntil([&] { return received.size() >= expected.size(); }, kWaitMs));
    QCOMPARE(received, expected);
    QVERIFY(relay.FromClient().endsWith(burst));
}

// A server that answers and closes at once: the answer arrives whole, and the close only after.
void TestTcpRelay::closeComesAfterTheBytes() {
    EchoServer echo(true);
    TcpRelay relay(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), echo.Port());
    relay.SetDelayMs(40);
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), relay.Port());
    QVERIFY(client.waitForConnected(kWaitMs));
    QByteArray received;
    bool closed = false;
    QByteArray atClose;
    connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
    connect(&client, &QTcpSocket::disconnected, this, [&] {
        received += client.readAll();
        atClose = received;
        closed = true;
    });
    QElapsedTimer clock;
    clock.start();
    client.write("bye\r\n");
    QVERIFY(WaitUntil([&] { return closed; }, kWaitMs));
    QCOMPARE(atClose, QByteArray("ok bye\r\n"));
    QVERIFY2(clock.elapsed() >= 80, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestTcpRelay)
#include "tst_tcprelay.moc"
