// A relay that delays every byte, for benchmarks at a round trip this kernel cannot make by
// itself (no netem): one listening port per route, each byte passed on the given time after
// it came, both ways. Put in front of a server's control port on the server's own address,
// the data connections still run server to server at loopback speed.
//
//   bench_delay_relay --delay-ms=25 ADDRESS:PORT [ADDRESS:PORT ...]
// Listens on each ADDRESS (a free port) and relays to ADDRESS:PORT; prints one line
// "relay ADDRESS PORT LISTENPORT" per route once all listen, then runs until it is ended.
// Loopback addresses only.

#include "tests/support/tcprelay.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int delayMs = 25;
    std::vector<std::unique_ptr<TcpRelay>> relays;
    QStringList lines;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--delay-ms="))) {
            delayMs = arg.section('=', 1).toInt();
            continue;
        }
        const QString address = arg.section(':', 0, 0);
        const quint16 port = quint16(arg.section(':', 1).toUInt());
        if (!QHostAddress(address).isLoopback() || port == 0) {
            std::fprintf(stderr, "bench_delay_relay: not a loopback ADDRESS:PORT: %s\n",
                         qPrintable(arg));
            return 2;
        }
        auto relay = std::make_unique<TcpRelay>(address, address, port);
        relay->SetDelayMs(delayMs);
        if (!relay->Listening()) {
            std::fprintf(stderr, "bench_delay_relay: cannot listen on %s\n", qPrintable(address));
            return 1;
        }
        lines.append(QStringLiteral("relay %1 %2 %3").arg(address).arg(port).arg(relay->Port()));
        relays.push_back(std::move(relay));
    }
    if (relays.empty()) {
        std::fprintf(stderr, "usage: bench_delay_relay --delay-ms=N ADDRESS:PORT...\n");
        return 2;
    }
    for (const QString& line : lines)
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    return app.exec();
}
