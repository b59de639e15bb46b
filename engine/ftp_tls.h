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

using TFtpCertificateEvent =
    std::function<void(QObject* Sender, const TCertificateInfo& info, TCertificateAnswer& answer)>;

// The TLS mode's name in a site record, and back; an unknown or empty text is tmNone.
const char* TlsModeKey(TFtpTlsMode mode);
TFtpTlsMode TlsModeFromKey(const QString& key);
