// The window's copy in the transfer log: one line per finished file, when the preference is
// on. Sides are named as the queue names them: the stored site, or "user@host:port".

#include "mainwindow/main.h"

#include "engine/ftp.h"
#include "mainwindow/main_logic.h"
#include "sites/hostport.h"
#include "sites/settings.h"
#include "transfers/transfer_log.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString PaneSiteText(const PaneSession& pane) {
    if (!pane.SiteName.isEmpty())
        return pane.SiteName;
    const TFtp& ftp = *pane.FtpClient;
    return ftp.UserName() + u'@' + HostPortText(ftp.FtpServer(), ftp.FtpPort());
}

QString PanePath(PaneSession& pane, const QString& name) {
    return PaneSiteText(pane) + u':' + EnsureTrailingSeparator(pane.WalkSide->ListedPath()) + name;
}

QString WalkEndResult(TWalkFileEnd end) {
    switch (end) {
    case TWalkFileEnd::Copied:
        return QStringLiteral("copied");
    case TWalkFileEnd::Skipped:
        return QStringLiteral("skipped");
    case TWalkFileEnd::Failed:
        return QStringLiteral("failed");
    case TWalkFileEnd::CutShort:
        return QStringLiteral("cut short");
    }
    return {};
}

// The refusal a walk's reason names without its text ("RETR refused by the Local server"):
// the last 4xx or 5xx line of the receiver, else of the sender.
QString FailureReply(const PaneSession& sender, const PaneSession& receiver, const QString& why) {
    for (const PaneSession* pane : {&receiver, &sender}) {
        const QString& reply = pane->LastReply;
        if ((reply.startsWith(u'4') || reply.startsWith(u'5')) && !why.contains(reply))
            return why.isEmpty() ? reply : why + QStringLiteral(": ") + reply;
    }
    return why;
}

} // namespace

void TfrmMain::FileStarting(const QString& name) {
    PaneSession& sender = FTransfer->SendsFromLocal() ? FLocal : FRemote;
    PaneSession& receiver = FTransfer->SendsFromLocal() ? FRemote : FLocal;
    // The queues' fronts are this file: its name on the receiver is the final one, not a
    // temporary name it may be stored under first.
    const QString targetName =
        FQueues.TargetFileQueue.isEmpty() ? name : FQueues.TargetFileQueue.front();
    FLogSource = PanePath(sender, name);
    FLogTarget = PanePath(receiver, targetName);
    FLogClock.start();
}

void TfrmMain::FileEnded(const QString& name, TWalkFileEnd end, const QString& why) {
    if (!CurrentSettings().Transfer.WriteLog)
        return;
    PaneSession& sender = FTransfer->SendsFromLocal() ? FLocal : FRemote;
    PaneSession& receiver = FTransfer->SendsFromLocal() ? FRemote : FLocal;
    // A name refused before it started has no record of its own.
    const QString source = PanePath(sender, name);
    const bool started = FLogClock.isValid() && source == FLogSource;
    TTransferLogLine line;
    line.Finished = QDateTime::currentDateTimeUtc();
    line.Source = source;
    line.Target = started ? FLogTarget : PanePath(receiver, name);
    line.Size = FTransfer->ListedSizeOf(name);
    line.Seconds = started ? double(FLogClock.elapsed()) / 1000.0 : 0.0;
    line.Result = WalkEndResult(end);
    line.Reply = end == TWalkFileEnd::Failed   ? FailureReply(sender, receiver, why)
                 : end == TWalkFileEnd::Copied ? receiver.LastReply
                                               : why;
    FLogClock.invalidate();
    const QString folder = QFileInfo(FFiles->SettingsFile().Path()).absolutePath();
    TTransferLog(QDir(folder).filePath(QString::fromLatin1(kTransferLogFileName))).Append(line);
}
