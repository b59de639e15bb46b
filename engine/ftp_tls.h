#pragma once
// FTP over TLS: how a site is reached and what the user answers about a certificate.

#include "engine/tlssession.h"

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>

// How the control connection is protected.
enum TFtpTlsMode : quint8 {
    tmNone = 0,              // plain FTP
    tmExplicit = 1,          // "AUTH TLS" after the greeting; a refusal ends the login
    tmImplicit = 2,          // TLS from the first byte (usually port 990)
    tmExplicitIfOffered = 3, // "AUTH TLS", going on in plain FTP when the server refuses it
};

// The user's answer to a certificate that did not pass the checks.
enum TCertificateAnswer : quint8 {
    caRefuse = 0,
    caAcceptOnce = 1,
    caAcceptAlways = 2, // the fingerprint is kept in TrustedFingerprint, for the site to store
};

using TFtpAnswerEvent = std::function<void(QObject* Sender, bool accepted)>;
using TFtpCertificateEvent =
    std::function<void(QObject* Sender, const TCertificateInfo& info, TCertificateAnswer& answer)>;

// The TLS mode's name in a site record, and back; an unknown or empty text is tmNone.
const char* TlsModeKey(TFtpTlsMode mode);
TFtpTlsMode TlsModeFromKey(const QString& key);

// How the data link of the next site-to-site copy is kept protected.
enum class TRelayProtection : quint8 {
    Plain,        // neither server protects its data: nothing to negotiate
    SscnSender,   // "SSCN ON" to the sender: it is the TLS client of the data link
    SscnReceiver, // "SSCN ON" to the receiver
    CpsvReceiver, // "CPSV" in place of the receiver's PASV
    ClearData,    // "PROT C" to the servers on TLS for this copy, as the site allows
    Refused,      // the copy is not made: the link cannot be protected, the site wants it
};
// The next way to try for a pair of servers: `refused` is the number of ways the servers have
// already refused for this pair (SSCN on the sender, then on the receiver, then CPSV). Servers
// of which only one protects its data cannot protect the link between them.
TRelayProtection NextRelayProtection(bool senderProtected, bool receiverProtected, int refused,
                                     bool clearAllowed);
// The log line for a copy that goes over clear data or is refused; empty for the others.
QString RelayProtectionNote(TRelayProtection protection);
