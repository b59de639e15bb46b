#pragma once
// TMemoryLink: a connection held in memory in place of a socket's, so that a test or a fuzz
// target can feed a component's reply handling and read what it sends without a kernel round
// trip per step. Only a test attaches one (TStarSocket::UseMemoryLink); the product never does.
//
// The socket behaves as over a real connection: its connect completes through the queue, the
// peer's bytes arrive as read notifications one at a time (quiet until the handler has run),
// the peer's close as the close notification. TLS and listening are not offered on it.

#include <QByteArray>

class TStarSocket;

class TMemoryLink {
public:
    TMemoryLink() = default;
    TMemoryLink(const TMemoryLink&) = delete;
    TMemoryLink& operator=(const TMemoryLink&) = delete;
    ~TMemoryLink();

    // The peer's side.
    void PeerSend(const QByteArray& bytes);
    void PeerClose();
    // What the component has sent since the last call.
    QByteArray TakeSent();
    bool HasSent() const { return !FSent.isEmpty(); }
    // The component's side is connected (connect done, not closed since).
    bool ClientOpen() const { return FClientOpen; }
    bool PeerClosed() const { return FPeerClosed; }

private:
    friend class TStarSocket;
    // The socket's side.
    int Read(char* buffer, int capacity);
    void Write(const char* data, int count);
    bool Readable() const { return !FIncoming.isEmpty() || FPeerClosed; }
    void Open();

    TStarSocket* FSocket = nullptr;
    QByteArray FIncoming;
    qsizetype FIncomingRead = 0;
    QByteArray FSent;
    bool FPeerClosed = false;
    bool FClientOpen = false;
};
