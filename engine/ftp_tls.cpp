// TFtp over TLS: "AUTH TLS" or TLS from the first byte, the certificate check, "PBSZ 0" and
// "PROT P", and the listing's protected data connection.

#include "engine/ftp.h"

namespace {

const struct {
    TFtpTlsMode mode;
    const char* key;
} kTlsModeKeys[] = {
    {tmNone, "none"},
    {tmExplicit, "explicit"},
    {tmImplicit, "implicit"},
    {tmExplicitIfOffered, "explicit-if-offered"},
};

} // namespace

const char* TlsModeKey(TFtpTlsMode mode) {
    for (const auto& entry : kTlsModeKeys)
        if (entry.mode == mode)
            return entry.key;
    return "none";
}

TFtpTlsMode TlsModeFromKey(const QString& key) {
    const QString wanted = key.trimmed();
    for (const auto& entry : kTlsModeKeys)
        if (wanted.compare(QLatin1String(entry.key), Qt::CaseInsensitive) == 0)
            return entry.mode;
    return tmNone;
}

void TFtp::ReplyAuth(const QString& r) {
    if (ReplyClass(r) == QLatin1Char('2')) {
        BeginControlTls();
        return;
    }
    const QString reply = DisplayServerText(r.left(120));
    if (FTlsMode == tmExplicitIfOffered) {
        Note(
            QStringLiteral("The server does not offer TLS (%1): logging in without it").arg(reply));
        SendUser();
        return;
    }
    Note(QStringLiteral("The server refused AUTH TLS (%1): this site is set to log in over TLS "
                        "only, so nothing more is sent")
             .arg(reply));
    LoginRefused();
}

// From here on the control connection carries TLS only. Whatever came in the clear behind the
// reply is dropped: it cannot be told from bytes someone slipped in before the handshake.
void TFtp::BeginControlTls() {
    ControlRemainder.clear();
    ReplyLines = MultiLineState();
    SetReplyState(rsTlsHandshake);
    FAwaiting = true;
    FAwaitedWord = QStringLiteral("TLS");
    StartTls(FtpServerText);
    if (CheckSocketError())
        return;
    RestartReplyTimer();
}

void TFtp::ControlTlsDone() {
    if (Stopped || !FSessionLive)
        return;
    if (LastError != SocketError::None) {
        Note(TlsErrorText());
        LastError = SocketError::None;
        FailConnection(feProtocol);
        return;
    }
    const quint32 session = SessionId;
    const bool accepted = CertificateAccepted();
    if (session != SessionId || Stopped)
        return; // the owner ended the session while the user was asked
    if (!accepted) {
        FCertificateRefused = true;
        LoginRefused();
        return;
    }
    AfterControlSecured();
}

void TFtp::AfterControlSecured() {
    FSecured = true;
    Note(QStringLiteral("TLS: ") + Tls()->Description());
    if (FTlsMode == tmImplicit) {
        // The greeting comes over TLS.
        SetReplyState(rsGreeting);
        FAwaiting = true;
        FAwaitedWord.clear();
        RestartReplyTimer();
        return;
    }
    SendCommand(QStringLiteral("PBSZ 0"), rsPbsz);
}

// A stored fingerprint decides alone: the same certificate is taken, any other refused. Without
// one, a certificate the trust store and the name check accept is taken, and any other is
// shown to the owner.
bool TFtp::CertificateAccepted() {
    const TCertificateInfo info = Tls()->PeerCertificate();
    if (!FTrustedFingerprint.isEmpty()) {
        if (info.Fingerprint.compare(FTrustedFingerprint.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
        Note(QStringLiteral("Certificate refused: the server's certificate has changed since it "
                            "was accepted (accepted %1, now %2). Someone may be posing as the "
                            "server; clear the site's stored fingerprint only if the change is "
                            "expected")
                 .arg(FTrustedFingerprint, info.Fingerprint));
        return false;
    }
    if (info.Trusted)
        return true;
    Note(QStringLiteral("The server's certificate is not trusted: %1 (SHA-256 %2)")
             .arg(info.Problem, info.Fingerprint));
    TCertificateAnswer answer = caRefuse;
    if (OnCertificate) {
        // The time the user takes is not the server's silence.
        const quint32 session = SessionId;
        FAwaiting = false;
        RestartReplyTimer();
        OnCertificate(this, info, answer);
        if (session != SessionId || Stopped)
            return false; // ended meanwhile: nothing of it may wait or time out
        FAwaiting = true;
        RestartReplyTimer();
    }
    switch (answer) {
    case caAcceptAlways:
        FTrustedFingerprint = info.Fingerprint;
        return true;
    case caAcceptOnce:
        return true;
    default:
        Note(QStringLiteral("Certificate refused"));
        return false;
    }
}

void TFtp::ReplyPbsz(const QString&) {
    SendCommand(QStringLiteral("PROT P"), rsProt);
}

// A server that keeps TLS to the control connection still gets no password in the clear; only
// its listings then come unprotected, and the log says so.
void TFtp::ReplyProt(const QString& r) {
    FDataProtected = ReplyClass(r) == QLatin1Char('2');
    if (!FDataProtected)
        Note(QStringLiteral("The server refused PROT P (%1): listings come over clear data "
                            "connections")
                 .arg(DisplayServerText(r.left(120))));
    SendUser();
}

// The data connection is TLS too, this side its client, offering the control connection's
// session: servers such as vsftpd refuse a data connection that does not reuse it.
void TFtp::StartListingTls() {
    DataSocket->OnTlsDone = [this](QObject*) { ListingTlsDone(); };
    StartDataTls(*DataSocket);
}

void TFtp::StartDataTls(TStarSocket& data) {
    data.StartTls(FtpServerText, this);
}

// Only the server the control connection has proved to be may deliver or take the data.
QString TFtp::DataCertificateProblem(const TStarSocket& data) const {
    if (data.LastError != SocketError::None || data.Tls() == nullptr)
        return QStringLiteral("TLS on the data connection failed: ") + data.TlsErrorText();
    const QString fingerprint = data.Tls()->PeerCertificate().Fingerprint;
    if (Tls() == nullptr || fingerprint != Tls()->PeerCertificate().Fingerprint)
        return QStringLiteral("Data connection refused: its certificate (SHA-256 %1) is not the "
                              "server's")
            .arg(fingerprint);
    return {};
}

void TFtp::ListingTlsDone() {
    if (Stopped)
        return;
    if (const QString problem = DataCertificateProblem(*DataSocket); !problem.isEmpty()) {
        FailListing(problem);
        return;
    }
    FDataSessionReused = DataSocket->Tls()->SessionReused();
    RestartListingWatch();
}

// ---------------------------------------------------------------- site-to-site data links

void TFtp::SendSscn(bool on) {
    Enqueue(on ? QStringLiteral("SSCN ON") : QStringLiteral("SSCN OFF"), on ? rsSscnOn : rsSscnOff,
            false);
}

void TFtp::SendProt(bool privateData) {
    Enqueue(privateData ? QStringLiteral("PROT P") : QStringLiteral("PROT C"),
            privateData ? rsProtP : rsProtC, false);
}

void TFtp::SendCpsv() {
    Enqueue(QStringLiteral("CPSV"), rsPasv, false);
}

// "200 SSCN:CLIENT METHOD" after "SSCN ON", "200 SSCN:SERVER METHOD" after "SSCN OFF".
void TFtp::ReplySscn(bool on, const QString& r) {
    const bool accepted = ReplyClass(r) == QLatin1Char('2');
    if (accepted)
        FSscnOn = on;
    if (OnSscnDone)
        OnSscnDone(this, accepted);
}

void TFtp::ReplySiteProt(bool privateData, const QString& r) {
    const bool accepted = ReplyClass(r) == QLatin1Char('2');
    if (accepted)
        FDataProtected = privateData;
    if (OnProtDone)
        OnProtDone(this, accepted);
}

// ---------------------------------------------------------------- choosing the way

TRelayProtection NextRelayProtection(bool senderProtected, bool receiverProtected, int refused,
                                     bool clearAllowed) {
    const TRelayProtection fallback =
        clearAllowed ? TRelayProtection::ClearData : TRelayProtection::Refused;
    if (!senderProtected && !receiverProtected)
        return TRelayProtection::Plain;
    if (senderProtected != receiverProtected)
        return fallback;
    switch (refused) {
    case 0:
        return TRelayProtection::SscnSender;
    case 1:
        return TRelayProtection::SscnReceiver;
    case 2:
        return TRelayProtection::CpsvReceiver;
    default:
        return fallback;
    }
}

QString RelayProtectionNote(TRelayProtection protection) {
    switch (protection) {
    case TRelayProtection::ClearData:
        return QStringLiteral("Site-to-site data link not protected: the servers cannot make a TLS "
                              "link between them; this copy goes over clear data (PROT C), as the "
                              "site allows. The logins stay protected");
    case TRelayProtection::Refused:
        return QStringLiteral("Site-to-site copy refused: the servers cannot make a TLS link "
                              "between them, and the site does not allow clear data");
    default:
        return {};
    }
}
