#pragma once
// TTlsSession: the client side of TLS on one non-blocking socket that is already connected.
// Nothing here waits: every step returns what the socket must become ready for before it is
// tried again, and the owner (TStarSocket) retries it from its readiness notifications.

#include <QString>
#include <memory>

struct ssl_st;

// What a handshake, read or write step needs next.
enum class TlsStep { Done, WantRead, WantWrite, Closed, Failed };

// The server's certificate as a person checks it.
struct TCertificateInfo {
    QString Subject;
    QString Issuer;
    QString ValidFrom;
    QString ValidUntil;
    // SHA-256 of the DER form, upper-case hex bytes joined by ':'.
    QString Fingerprint;
    // Whether the system's trust store and the name checks accept it.
    bool Trusted = false;
    // Why it is not trusted (empty when it is).
    QString Problem;
};

class TTlsSession {
public:
    // `peerName` is the server as the user named it: a dotted address is checked against the
    // certificate's IP entries, anything else against its DNS names (and sent as SNI).
    // `resumeFrom` offers that session's TLS session for reuse (data connections).
    TTlsSession(int fd, const QString& peerName, const TTlsSession* resumeFrom = nullptr);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    // False when the TLS state could not be made; ErrorText() says why.
    bool Valid() const { return FSsl != nullptr; }
    bool Handshaking() const { return !FEstablished; }
    TlsStep Handshake();
    // One read or write of at most `count` bytes; `step` tells what a 0 result means.
    int Read(char* buffer, int count, TlsStep& step);
    int Write(const char* data, int count, TlsStep& step);
    // Decrypted bytes held inside, which no socket readiness will announce.
    bool Pending() const;
    // Sends close_notify once without waiting for the peer's.
    void Shutdown();

    QString ErrorText() const { return FError; }
    TCertificateInfo PeerCertificate() const;
    bool SessionReused() const;
    // "TLSv1.3 TLS_AES_256_GCM_SHA384".
    QString Description() const;

private:
    TlsStep StepAfter(int result, const char* what);

    ssl_st* FSsl = nullptr;
    bool FEstablished = false;
    QString FError;
};
