#include "app/cli_probe.h"

#include "mainwindow/main_logic.h"

#include <QRegularExpression>

namespace {

// The last final reply line in a chunk the server sent ("530 Login incorrect.").
QString FinalReplyIn(const QString& received) {
    static const QRegularExpression kFinal(QStringLiteral("^\\d{3}( |$)"));
    QString last;
    for (const QString& line :
         received.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        if (kFinal.match(line).hasMatch())
            last = line;
    return last;
}

} // namespace

TLoginProbe::TLoginProbe(int replyTimeoutMs) {
    if (replyTimeoutMs > 0)
        FFtp.SetReplyTimeoutMs(replyTimeoutMs);
    FFtp.OnFtpInfo = [this](QObject*, FtpInfo info, const QString& text) {
        if (info == fiReceived) {
            const QString reply = FinalReplyIn(text);
            if (!reply.isEmpty())
                FLastReply = reply;
        } else if (info == fiLogNote) {
            FLastNote = text.trimmed();
        }
    };
    FFtp.OnFtpError = [this](QObject*, FtpError error, const QString& text) {
        if (FResult.LoggedIn)
            return;
        Ended(FailureText(FtpErrorStatusText(int(error), text, FFtp.FtpServer())));
    };
    FFtp.OnLoggedIn = [this](QObject*) { LoggedIn(); };
    FFtp.OnDirectoryChanged = [this](QObject*) { DirectoryChanged(); };
    FFtp.OnFileSize = [this](QObject*, qint64 size) { SizeKnown(size); };
    FFtp.OnFtpQuit = [this](QObject*) {
        Ended(FailureText(QStringLiteral("the session ended before the login was done")));
    };
}

TProbeResult TLoginProbe::Run(const TConnectionProfile& profile, const QString& path) {
    FPath = path;
    ApplyProfile(FFtp, profile);
    FFtp.SetInitialDirectory(QStringLiteral("/"));
    FFtp.Connect();
    if (!FDone)
        FLoop.exec();
    FFtp.OnFtpQuit = nullptr;
    FFtp.OnFtpError = nullptr;
    FFtp.Disconnect();
    return FResult;
}

// A refusal's own reply ("530 Login incorrect.") says most; after a reply that took the
// command ("234 AUTH TLS successful."), the engine's note says why it went no further
// (a certificate refused), else the error's text.
QString TLoginProbe::FailureText(const std::optional<QString>& errorText) const {
    const bool refusal = FLastReply.startsWith(u'4') || FLastReply.startsWith(u'5');
    if (refusal)
        return FLastReply;
    if (!FLastNote.isEmpty())
        return FLastNote;
    if (errorText)
        return *errorText;
    return FLastReply;
}

void TLoginProbe::LoggedIn() {
    FResult.LoggedIn = true;
    if (FPath.isEmpty()) {
        Ended(QString());
        return;
    }
    FFtp.ChangeDirectory(FPath);
}

void TLoginProbe::DirectoryChanged() {
    FResult.IsFolder = FFtp.Success();
    if (*FResult.IsFolder) {
        Ended(QString());
        return;
    }
    // Servers answer SIZE in binary mode only ("550 SIZE not allowed in ASCII mode").
    FFtp.SetTransferType(true);
    FFtp.SendSize(FPath);
}

void TLoginProbe::SizeKnown(qint64 size) {
    FResult.Size = size;
    Ended(QString());
}

void TLoginProbe::Ended(const QString& why) {
    if (FDone)
        return;
    FDone = true;
    if (!FResult.LoggedIn)
        FResult.Why = why;
    FLoop.quit();
}
