// Reply bytes from a server into the control connection: the same receive loop, line assembly,
// multi-line rule and state table the component runs, through a real loopback socket.
//
// The input is cut at 0xFF bytes: the first piece is the greeting, each further piece the
// answer to the next command line the component sends; the first byte picks the operation run
// once logged in. After the last piece the server closes the connection; a piece the client
// does not answer is followed by the next one after a short pause.
//
// clang-format off
// sources: engine/starsock.cpp engine/ftp.cpp engine/ftp_data.cpp engine/ftp_reply.cpp
// sources: engine/ftp_listing.cpp
// moc: engine/starsock.h engine/ftp.h
// qt: Qt6Core Qt6Network
// seed: \x00220 hi\r\n\xff331 pw\r\n\xff230 ok\r\n\xff215 UNIX Type: L8\r\n\xff350 ok\r\n\xff350 ok\r\n\xff250 ok\r\n\xff257 "/" ok\r\n
// seed: \x01220-a\r\n220-b\r\n220 c\r\n\xff230 ok\r\n\xff215 Windows_NT version 4.0\r\n\xff504 no\r\n\xff250 ok\r\n\xff350 go\r\n\xff250 done\r\n
// seed: \x02220 hi\r\n\xff331 pw\r\n\xff332 acct\r\n\xff530 no\r\n\xff221 bye\r\n
// seed: \x03220 hi\r\n\xff230 ok\r\n\xff215 VMS MULTINET\r\n\xff502 no\r\n\xff250 ok\r\n\xff227 Entering (127,0,0,1,4,1)\r\n
// clang-format on

#include "engine/ftp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>

namespace {

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "fuzz_reply";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

void RunOperation(TFtp& ftp, quint8 which) {
    switch (which % 8) {
    case 0:
        ftp.ListDirectory(true);
        break;
    case 1:
        ftp.RenameFile("a", "b");
        break;
    case 2:
        ftp.ChangeDirectory("/pub");
        break;
    case 3:
        ftp.SendPasv();
        break;
    case 4:
        ftp.Quote("STAT");
        ftp.DeleteFile("x");
        break;
    case 5:
        ftp.SendRetr("f");
        ftp.SendStor("f");
        break;
    case 6:
        ftp.SetTransferType(true);
        ftp.SendPort("127,0,0,1,4,1");
        break;
    default:
        ftp.MakeDirectory("d");
        ftp.RemoveDirectory("d");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    if (size < 1)
        return 0;
    const quint8 operation = data[0];
    const QList<QByteArray> pieces =
        QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)).split('\xff');

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* peer = nullptr;
    int next = 0;
    QByteArray received;
    auto answer = [&] {
        if (!peer)
            return;
        if (next >= pieces.size()) {
            peer->disconnectFromHost();
            return;
        }
        peer->write(pieces[next++]);
    };
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            received += peer->readAll();
            qsizetype end;
            while ((end = received.indexOf("\r\n")) >= 0) {
                received.remove(0, end + 2);
                answer();
            }
        });
        answer();
    });

    TFtp ftp;
    ftp.SetListingStallMs(20);
    bool over = false;
    bool operated = false;
    ftp.OnFtpQuit = [&](QObject*) { over = true; };
    ftp.OnLoggedIn = [&](QObject*) {
        if (!operated) {
            operated = true;
            RunOperation(ftp, operation);
        }
    };
    ftp.OnFtpNeedInfo = [](QObject*, TFtpInfoNeeded, QString& value) { value = "x"; };
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(server.serverPort());
    ftp.Connect();

    // A piece that holds no complete line leaves both sides waiting: then the server goes on
    // with the next piece by itself.
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    int sent = next;
    while (!over && clock.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        if (next != sent) {
            sent = next;
            quiet.restart();
        } else if (peer && quiet.elapsed() > 3) {
            answer();
            quiet.restart();
        }
    }
    ftp.Disconnect();
    if (peer)
        peer->abort();
    QCoreApplication::processEvents();
    return 0;
}
