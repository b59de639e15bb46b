#pragma once
// The question about a server certificate that the trust store or the name check refused, and
// where an answer "always" is kept: the fingerprint in the site's own section.

#include "engine/ftp_tls.h"

#include <QString>
#include <QStringList>

class QWidget;
class TPrompt;
class TSettingsFiles;

// The text of the question: who, why, and what identifies the certificate.
QString CertificateQuestion(const QString& server, const TCertificateInfo& info);
// Asks through the prompt: "Accept once", "Accept always" (offered only when `canStore`, a
// connection made from a stored site) or "Refuse"; closing the box refuses.
TCertificateAnswer AskAboutCertificate(TPrompt& prompt, QWidget* parent, const QString& server,
                                       const TCertificateInfo& info, bool canStore);
// The captions of the TLS field of the connect dialog and the Site Manager; index = TFtpTlsMode.
QStringList TlsModeCaptions();
// Writes the fingerprint into the site's section of the active store ("TlsFingerprint").
void StoreSiteFingerprint(TSettingsFiles& files, const QString& site, const QString& fingerprint);
