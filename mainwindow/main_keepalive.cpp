// A pane's session kept alive and brought back: a NOOP on an idle session every "Keep-alive"
// seconds, and a session the server dropped logged in once more with the same profile and
// taken back to the folder it showed.

#include "mainwindow/main.h"

#include "engine/ftp.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/queue_sites.h"
#include "sites/settings.h"

#include <QLabel>
#include <QToolButton>

namespace {

QString Where(const TConnectionProfile& profile) {
    return QStringLiteral("%1:%2").arg(profile.Host).arg(profile.Port);
}

} // namespace

void TfrmMain::SetUpKeepAlive(PaneSession& pane) {
    pane.KeepAlive = new QTimer(this);
    connect(pane.KeepAlive, &QTimer::timeout, this, [this, &pane] { KeepAliveTick(pane); });
}

void TfrmMain::RestartKeepAlives() {
    for (PaneSession* pane : {&FLocal, &FRemote}) {
        const int seconds = CurrentSettings().KeepAliveSeconds;
        if (pane->LoggedIn && seconds > 0)
            pane->KeepAlive->start(seconds * 1000);
        else
            pane->KeepAlive->stop();
    }
}

// Only a session with nothing to do: a NOOP between a copy's commands would take a reply
// meant for them, and one behind a waiting command is not needed.
void TfrmMain::KeepAliveTick(PaneSession& pane) {
    const TFtp& ftp = *pane.FtpClient;
    if (!pane.LoggedIn || !ftp.Connected() || ftp.Busy() || ftp.CommandsPending() ||
        pane.Activity != paIdle || AnyWalkRunning())
        return;
    pane.FtpClient->Quote(QStringLiteral("NOOP"));
}

bool TfrmMain::SessionLoggedIn(PaneSession& pane) {
    pane.LoggedIn = true;
    pane.Profile = SessionProfile(*pane.FtpClient, pane.WalkSide->ClearRelayAllowed());
    pane.ProfileSite = pane.SiteName;
    pane.ProfileCaption = pane.HeaderPanel->text();
    // Queued items of a typed login find its password here for the rest of the run.
    if (FQueueSites)
        FQueueSites->Remember(QueueSiteOf(pane), pane.Profile);
    RestartKeepAlives();
    if (!pane.Reconnecting)
        return false;
    pane.Reconnecting = false;
    AppendLogLine(pane, QStringLiteral("Reconnected to ") + Where(pane.Profile));
    // The login went into the folder the session was last in already.
    if (pane.ReturnFolder.isEmpty() || !IsSafeCommandArgument(pane.ReturnFolder) ||
        pane.FtpClient->InitialDirectory() == pane.ReturnFolder)
        return false;
    ChangePaneDirectory(pane, pane.ReturnFolder);
    return true;
}

bool TfrmMain::ReconnectWaiting(const PaneSession& pane) const {
    return pane.ReconnectPosted;
}

bool TfrmMain::SessionDropped(PaneSession& pane) {
    if (pane.Reconnecting) {
        AppendLogLine(pane, QStringLiteral("Reconnecting to %1 failed").arg(Where(pane.Profile)));
        return false;
    }
    // A walk that loses its session ends with its own report; the user decides what follows.
    if (pane.LoggedIn && AnyWalkRunning()) {
        AppendLogLine(pane, QStringLiteral("Connection lost during a walk; not reconnecting to %1")
                                .arg(Where(pane.Profile)));
        return false;
    }
    // "221 Goodbye." answers a QUIT the user typed: the user ended it.
    const bool endedByUser = pane.LastReply.startsWith(QLatin1String("221"));
    const qint64 since = pane.LastReconnect.isValid() ? pane.LastReconnect.elapsed() : -1;
    const bool showedFolder = !pane.WalkSide->ListedPath().isEmpty();
    if (!ShouldReconnect(pane.LoggedIn, showedFolder, endedByUser, since, FReconnectQuietMs)) {
        if (pane.LoggedIn && showedFolder && !endedByUser)
            AppendLogLine(pane,
                          QStringLiteral("Connection lost again; not reconnecting to %1 so soon")
                              .arg(Where(pane.Profile)));
        return false;
    }
    pane.ReturnFolder = pane.WalkSide->ListedPath();
    AppendLogLine(pane,
                  QStringLiteral("Connection lost; reconnecting to %1").arg(Where(pane.Profile)));
    return true;
}

void TfrmMain::StartReconnect(PaneSession& pane) {
    ApplyProfile(*pane.FtpClient, pane.Profile);
    pane.SiteName = pane.ProfileSite;
    pane.HeaderPanel->setText(pane.ProfileCaption);
    pane.Reconnecting = true;
    pane.LastReconnect.start();
    ShowPaneText(pane, QStringLiteral("Connecting to ") + Where(pane.Profile));
    pane.DisconnectButton->setEnabled(true);
    pane.ConnectButton->setEnabled(false);
    MarkPaneBusy(pane);
    // Out of the engine's end-of-session event, and only if the user did not disconnect or
    // connect elsewhere meanwhile.
    pane.ReconnectPosted = true;
    QTimer::singleShot(0, this, [&pane] {
        pane.ReconnectPosted = false;
        if (pane.Reconnecting && !pane.FtpClient->Connected())
            pane.FtpClient->Connect();
    });
}

void TfrmMain::SessionEnded(PaneSession& pane) {
    pane.LoggedIn = false;
    pane.Reconnecting = false;
    pane.KeepAlive->stop();
}
