#pragma once
// A loopback port that never answers a connect: a listening socket whose accept queue is
// full drops further SYNs, so a connect to it gets no notification at all.

#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class SilentPort {
public:
    SilentPort() {
        Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(Listener, 0) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
        PortValue = ntohs(a.sin_port);
        Filler.connectToHost(QHostAddress::LocalHost, PortValue); // takes the one place
        Ready = Filler.waitForConnected(2000);
    }
    ~SilentPort() { ::close(Listener); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    bool IsReady() const { return Ready; }
    quint16 Port() const { return PortValue; }

private:
    int Listener = -1;
    quint16 PortValue = 0;
    QTcpSocket Filler;
    bool Ready = false;
};
