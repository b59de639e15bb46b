#pragma once
// A TCP relay on a loopback address: each connection it takes is passed on to one target
// address and port, both ways, and every byte the client sent is kept, so a test sees exactly
// what went over the wire towards the server. It can also reset its clients' connections (a
// TCP RST, as a middlebox or a crashed server sends), at once or on their next bytes, and hand
// the server's bytes on one at a time, slowly, once the client has sent a given command: a
// server whose reply trickles.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include <sys/socket.h>

class TcpRelay : public QObject {
public:
    // Listens on `address` (any free port) and relays to target:port.
    TcpRelay(const QString& address, const QString& target, quint16 port)
        : FTarget(target), FTargetPort(port) {
        FServer.listen(QHostAddress(address), 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    // The sockets' handlers reach the other socket of their pair: none may run while a pair
    // is taken apart.
    ~TcpRelay() override {
        for (const std::shared_ptr<Pair>& pair : FPairs) {
            pair->drip.stop();
            pair->client->disconnect();
            pair->server->disconnect();
        }
    }
    // Resets every relayed connection at once, as a middlebox that drops them.
    void ResetAll() {
        for (const std::shared_ptr<Pair>& pair : FPairs) {
            pair->client->abort();
            pair->server->abort();
        }
    }
    quint16 Port() const { return FServer.serverPort(); }
    bool Listening() const { return FServer.isListening(); }
    // Everything clients sent, all connections in order of arrival.
    QByteArray FromClient() const { return FFromClient; }
    // From the first client line starting with `command` on, what the server sends reaches
    // the client one byte every `intervalMs`.
    void TrickleAfter(const QByteArray& command, int intervalMs) {
        FTrickleCommand = command;
        FTrickleMs = intervalMs;
    }
    // Connections taken so far.
    int Connections() const { return int(FPairs.size()); }
    // Resets every client connection now.
    void ResetClients() {
        for (const auto& pair : FPairs)
            Reset(*pair);
    }
    // The next bytes a client sends are not passed on: its connection is reset instead.
    void ResetOnNextClientBytes() { FResetArmed = true; }
    // A server that went away: every connection is reset, and new ones are reset as they come
    // (as a port nothing listens on refuses them), until Up.
    void Down() {
        FDown = true;
        ResetClients();
    }
    void Up() { FDown = false; }

private:
    struct Pair {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> server;
        QByteArray held; // server bytes not yet handed on while trickling
        bool trickling = false;
        QTimer drip;
    };
    void Accept() {
        while (QTcpSocket* incoming = FServer.nextPendingConnection()) {
            if (FDown) {
                const linger hard{1, 0};
                setsockopt(int(incoming->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                           sizeof hard);
                incoming->abort();
                incoming->deleteLater();
                continue;
            }
            auto pair = std::make_shared<Pair>();
            pair->client.reset(incoming);
            pair->server = std::make_unique<QTcpSocket>();
            QTcpSocket* client = pair->client.get();
            QTcpSocket* server = pair->server.get();
            // Bytes the client sends before the server side is up wait in its read buffer.
            Pair* raw = pair.get();
            connect(client, &QTcpSocket::readyRead, this, [this, raw, client, server] {
                if (FResetArmed) {
                    FResetArmed = false;
                    Reset(*raw);
                    return;
                }
                if (server->state() != QAbstractSocket::ConnectedState)
                    return;
                const QByteArray bytes = client->readAll();
                FFromClient += bytes;
                if (!FTrickleCommand.isEmpty() &&
                    (bytes.startsWith(FTrickleCommand) || bytes.contains("\n" + FTrickleCommand)) &&
                    !raw->trickling) {
                    raw->trickling = true;
                    raw->drip.start(FTrickleMs);
                }
                server->write(bytes);
            });
            connect(&raw->drip, &QTimer::timeout, this, [raw, client] {
                if (raw->held.isEmpty())
                    return;
                client->write(raw->held.left(1));
                raw->held.remove(0, 1);
            });
            connect(server, &QTcpSocket::connected, this, [this, client, server] {
                const QByteArray bytes = client->readAll();
                FFromClient += bytes;
                server->write(bytes);
            });
            connect(server, &QTcpSocket::readyRead, this, [raw, client, server] {
                if (raw->trickling)
                    raw->held += server->readAll();
                else
                    client->write(server->readAll());
            });
            connect(client, &QTcpSocket::disconnected, this,
                    [server] { server->disconnectFromHost(); });
            connect(server, &QTcpSocket::disconnected, this,
                    [client] { client->disconnectFromHost(); });
            server->connectToHost(FTarget, FTargetPort);
            FPairs.append(pair);
        }
    }

    // A close with a zero linger time sends RST instead of FIN.
    static void Reset(Pair& pair) {
        if (pair.client->state() == QAbstractSocket::UnconnectedState)
            return;
        const linger hard{1, 0};
        setsockopt(int(pair.client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        pair.client->abort();
        pair.server->abort();
    }

    QTcpServer FServer;
    QString FTarget;
    quint16 FTargetPort;
    QByteArray FFromClient;
    QByteArray FTrickleCommand;
    int FTrickleMs = 0;
    bool FResetArmed = false;
    bool FDown = false;
    QList<std::shared_ptr<Pair>> FPairs;
};
