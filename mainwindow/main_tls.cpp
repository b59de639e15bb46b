// The window's part in TLS: a server certificate the checks refused is put to the user; an
// answer "always" is kept with the site the pane was connected from.

#include "mainwindow/main.h"

#include "engine/ftp.h"
#include "sites/certificate.h"
#include "sites/prompt.h"
#include "sites/settings.h"

void TfrmMain::FtpCertificate(PaneSession& pane, const TCertificateInfo& info,
                              TCertificateAnswer& answer) {
    const bool fromSite = !pane.SiteName.isEmpty();
    answer = AskAboutCertificate(*FPrompt, this, pane.FtpClient->FtpServer(), info, fromSite);
    if (answer != caAcceptAlways || !fromSite)
        return;
    try {
        StoreSiteFingerprint(*FFiles, pane.SiteName, info.Fingerprint);
    } catch (const EIniWriteError& e) {
        // Accepted for this connection all the same; the next one asks again.
        FPrompt->ShowMessage(this, e.Message());
    }
}
