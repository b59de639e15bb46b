#pragma once
// A scripted FTP server on 127.0.0.1 (or another loopback address) and a random port, for exact
// reply sequences: every command line received is recorded, and the first matching rule answers it.
// It runs on the test's own event loop, so the component under test and the server interleave as
// real peers do.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

class FakeFtpServer : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(FakeFtpServer&, const QByteArray& line)>;

    explicit FakeFtpServer(QObject* parent = nullptr);
    // Listening on `address` ("::1" for IPv6) instead of 127.0.0.1, on `port` (0: any free one).
    explicit FakeFtpServer(const QString& address, QObject* parent = nullptr, quint16 port = 0);
    ~FakeFtpServer() override;

    quint16 Port() const { return Server.serverPort(); }
    static QString Address() { return QStringLiteral("127.0.0.1"); }

    // Bytes sent verbatim when a client connects (default "220 fake ready\r\n").
    void SetGreeting(const QByteArray& raw) { Greeting = raw; }
    // A rule answers every command line that starts with `prefix` (case-sensitive); the rule
    // added last wins, so a test overrides the login rules; `uses` < 0 keeps a rule for ever. An
    // unmatched line gets "502 not scripted".
    void On(const QByteArray& prefix, const QByteArray& reply, int uses = -1);
    void On(const QByteArray& prefix, Action action, int uses = -1);
    // USER 331, PASS 230, SYST UNIX, REST 350, CWD 250: a plain login.
    void AddLoginRules();

    // Command lines received so far, without CR LF.
    QStringList Commands() const { return Received; }
    // The same lines as the bytes that came, for checks of what a name was sent as.
    QList<QByteArray> RawCommands() const { return ReceivedRaw; }
    int Connections() const { return ConnectionCount; }

    // Control connection of the current client.
    void Send(const QByteArray& raw);
    void CloseControl();
    bool HasClient() const { return Client && Client->state() == QAbstractSocket::ConnectedState; }

    // The active-mode data connection: to the address of the last PORT or EPRT command, or from any
    // local address (`from`) to make a connection that does not come from this server.
    bool OpenData(const QString& from = QString());
    void SendData(const QByteArray& bytes);
    void CloseData();
    // Ends the data connection with a reset instead of a close.
    void ResetData();
    // The passive data connection: a port on 127.0.0.1 that takes the client's connection
    // (0 when it cannot listen); AcceptPassive waits (bounded) for it and makes it the data
    // connection SendData, CloseData and ResetData act on.
    quint16 ListenPassive();
    bool AcceptPassive();
    // Bytes the client sent over the data connection and not taken yet (an upload), and
    // whether the client still holds the data connection open.
    QByteArray TakeData();
    // The data connection is read no further: once the sockets' buffers are full the client
    // cannot send more (a receiver that stalls).
    void StopReadingData();
    bool DataOpen() const { return Data && Data->state() == QAbstractSocket::ConnectedState; }
    // Connections the passive port took so far.
    int PassiveConnections() const { return FPassiveConnections; }
    QString LastPortAddress() const { return PortAddress; }
    quint16 LastPortPort() const { return PortPort; }

private:
    struct Rule {
        QByteArray prefix;
        Action action;
        int uses;
    };
    void Accept();
    void ReadCommands();
    void Answer(const QByteArray& line);
    void RememberPort(const QByteArray& line);

    QTcpServer Server;
    QPointer<QTcpSocket> Client;
    QPointer<QTcpSocket> Data;
    QByteArray Greeting = "220 fake ready\r\n";
    QByteArray Pending;
    QList<Rule> Rules;
    QStringList Received;
    QList<QByteArray> ReceivedRaw;
    int ConnectionCount = 0;
    QString PortAddress;
    quint16 PortPort = 0;
    QTcpServer FPassive;
    int FPassiveConnections = 0;
};
