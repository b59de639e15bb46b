/*
 * Keeps one byte buffer for each direction between a peer driven by code and the attached socket,
 * and tells the socket when bytes or a close arrive.
 */
#include "engine/memorylink.h"

#include "engine/starsock.h"

#include <cstring>

TMemoryLink::~TMemoryLink() {
    if (FSocket != nullptr)
        FSocket->UseMemoryLink(nullptr);
}

void TMemoryLink::PeerSend(const QByteArray& bytes) {
    if (FPeerClosed || bytes.isEmpty())
        return;
    FIncoming += bytes;
    if (FSocket != nullptr && FClientOpen)
        FSocket->MemoryReadable();
}

void TMemoryLink::PeerClose() {
    if (FPeerClosed)
        return;
    FPeerClosed = true;
    if (FSocket != nullptr && FClientOpen)
        FSocket->MemoryReadable();
}

QByteArray TMemoryLink::TakeSent() {
    QByteArray sent;
    sent.swap(FSent);
    return sent;
}

int TMemoryLink::Read(char* buffer, int capacity) {
    // With 10 bytes waiting and a capacity of 4, successive reads return 4, 4 and 2; the last
    // empties FIncoming, which Readable() tests.
    const int n = int(qMin<qsizetype>(capacity, FIncoming.size() - FIncomingRead));
    std::memcpy(buffer, FIncoming.constData() + FIncomingRead, size_t(n));
    FIncomingRead += n;
    if (FIncomingRead == FIncoming.size()) {
        FIncoming.clear();
        FIncomingRead = 0;
    }
    return n;
}

void TMemoryLink::Write(const char* data, int count) {
    FSent.append(data, count);
}

// Called at the socket's connect, so bytes or a close the peer gave before it are forgotten.
void TMemoryLink::Open() {
    FIncoming.clear();
    FIncomingRead = 0;
    FSent.clear();
    FPeerClosed = false;
    FClientOpen = true;
}
