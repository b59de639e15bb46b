// The pane model: status texts, busy and idle marks, the log, the session's start and end, and
// the engine's events bound to the pane they belong to.

#include "mainwindow/main.h"

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "sites/connect.h"
#include "sites/prompt.h"
#include "sites/site.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

namespace {

const QString kConnectTip = QStringLiteral("Connect");
const QString kSwitchSiteTip =
    QStringLiteral("Connect to another site (this pane's session ends first)");

// The pane as the connect dialog sees it.
class TPaneConnectTarget : public TConnectPane {
public:
    TPaneConnectTarget(TfrmMain& window, PaneSession& pane) : Window(window), Pane(pane) {}
    TFtp& FtpClient() override { return *Pane.FtpClient; }
    void SetSiteName(const QString& name) override { Pane.SiteName = name; }
    void SetServerCaption(const QString& caption) override { Pane.HeaderPanel->setText(caption); }
    void SetStatusText(const QString& text) override { Window.ShowPaneText(Pane, text); }
    void ShowConnecting() override {
        Pane.DisconnectButton->setEnabled(true);
        // Back once the pane has logged in and listed its folder, offering to switch sites.
        Pane.ConnectButton->setEnabled(false);
        Window.UpdateCommands();
    }
    void ClearLog() override { Window.ClearPaneLog(Pane); }
    void MarkBusy() override { Window.MarkPaneBusy(Pane); }
    QString SessionCaption() const override {
        return Pane.DisconnectButton->isEnabled() ? Pane.HeaderPanel->text() : QString();
    }
    void EndSession() override {
        if (Pane.DisconnectButton->isEnabled())
            Window.btnDisconnectClick(Pane);
    }

private:
    TfrmMain& Window;
    PaneSession& Pane;
};

void SetHeaderColour(QLabel* header, const QColor& colour) {
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, colour);
    header->setPalette(palette);
}

} // namespace

void TfrmMain::BindEngine(PaneSession& pane) {
    TFtp* ftp = pane.FtpClient;
    ftp->OnFtpInfo = [this, &pane](QObject*, ::FtpInfo info, const QString& addinfo) {
        FtpInfo(pane, info, addinfo);
    };
    ftp->OnFtpError = [this, &pane](QObject*, ::FtpError error, const QString& addinfo) {
        FtpError(pane, error, addinfo);
    };
    ftp->OnLoggedIn = [this, &pane](QObject*) { FtpLoggedIn(pane); };
    // The component takes commands again: the commands it refused are offered again.
    ftp->OnFtpReady = [this](QObject*) { UpdateCommands(); };
    ftp->OnDirectoryChanged = [this, &pane](QObject*) { FtpDirectoryChanged(pane); };
    ftp->OnFtpQuit = [this, &pane](QObject*) { FtpQuit(pane); };
    ftp->OnListingDone = [this, &pane](QObject*) { ListingDone(pane); };
    ftp->OnCertificate = [this, &pane](QObject*, const TCertificateInfo& info,
                                       TCertificateAnswer& answer) {
        FtpCertificate(pane, info, answer);
    };
    BindTransferEvents(pane);
    SetUpKeepAlive(pane);
}

void TfrmMain::ShowPaneStatus(PaneSession& pane, int code) {
    const std::optional<QString> text = PaneStatusText(code);
    if (!text)
        return;
    // The listing after a refused change of folder is part of the same operation: the refusal
    // stays in sight through it and after it.
    if (!pane.HeldStatus.isEmpty() && (code == psIdle || code == psRefreshing)) {
        pane.StatusPanel0->SetText(code == psIdle ? pane.HeldStatus : *text);
        return;
    }
    ShowPaneText(pane, *text);
}

void TfrmMain::ShowPaneText(PaneSession& pane, const QString& text) {
    pane.HeldStatus.clear();
    pane.StatusPanel0->SetText(text);
}

void TfrmMain::HoldPaneText(PaneSession& pane, const QString& text) {
    ShowPaneText(pane, text);
    pane.HeldStatus = text;
}

QString TfrmMain::PaneStatusPanelText(const PaneSession& pane) const {
    return pane.StatusPanel0->Text();
}

void TfrmMain::MarkPaneBusy(PaneSession& pane) {
    pane.View->SetCursor(Qt::WaitCursor);
    pane.PathCombo->setEnabled(false);
    UpdateStopControls();
    UpdateFolderSummary(pane);
}

void TfrmMain::MarkPaneIdle(PaneSession& pane) {
    pane.Activity = paIdle;
    // A pane with a session offers to switch it to another site (disconnect, then connect).
    if (pane.DisconnectButton->isEnabled() && !pane.ConnectButton->isEnabled()) {
        pane.ConnectButton->setEnabled(true);
        pane.ConnectButton->setToolTip(kSwitchSiteTip);
    }
    ShowPaneStatus(pane, psIdle);
    pane.View->SetCursor(Qt::ArrowCursor);
    pane.PathCombo->setEnabled(true);
    FTransferTimer.stop();
    UpdateStopControls();
    UpdateFolderSummary(pane);
}

void TfrmMain::RefreshPane(PaneSession& pane) {
    ShowPaneStatus(pane, psRefreshing);
    pane.FtpClient->ListDirectory(true);
    // An idle pane that lists its folder takes no other command until the listing is in.
    UpdateCommands();
}

void TfrmMain::ResetPaneSession(PaneSession& pane) {
    SessionEnded(pane);
    pane.Activity = paNotConnected;
    pane.ConnectButton->setEnabled(true);
    pane.ConnectButton->setToolTip(kConnectTip);
    pane.DisconnectButton->setEnabled(false);
    ClearCompareMarks();
    pane.View->Clear();
    pane.Entries.clear();
    pane.ReplyRemainder.clear();
    pane.LastReply.clear();
    pane.View->SetCursor(Qt::ArrowCursor);
    pane.PathCombo->setEnabled(false);
    pane.PathCombo->setEditText(QString());
    pane.HeaderPanel->clear();
    pane.SiteName.clear();
    pane.EnteringLink.clear();
    pane.FolderLinks.clear();
    SetTitle(QString::fromLatin1(kApplicationTitle));
    FTransferTimer.stop();
    // A transfer into this pane cannot go on; the walk ends it and takes the other pane back
    // to its folder once that pane's last reply is in.
    const PaneActivity sending = pane.IsLocal ? paTransferToLocal : paTransferToRemote;
    if (pane.Other->Activity == sending)
        pane.Other->Activity = paIdle;
    FTransfer->PaneSessionEnded(*pane.WalkSide);
    FlushReports(pane);
    UpdateFolderSummary(pane);
    UpdateCommands();
}

int TfrmMain::AppendLogText(PaneSession& pane, const QString& text) {
    QList<TLogLine> lines = AssembleLogLines(pane.PendingLogLine, text);
    for (TLogLine& line : lines)
        line.Look = LogLineLook(line.Text, false);
    pane.LogBuffer->Add(lines);
    return int(lines.size());
}

void TfrmMain::AppendWholeLogLine(PaneSession& pane, const QString& line, TLogLineLook look) {
    // A server reply may be half assembled; the line goes in on its own and the reply's
    // assembly carries on after it.
    QString pending;
    QList<TLogLine> lines = AssembleLogLines(pending, line + QLatin1Char('\n'));
    for (TLogLine& each : lines)
        each.Look = look;
    pane.LogBuffer->Add(lines);
}

void TfrmMain::ClearPaneLog(PaneSession& pane) {
    pane.LogBuffer->Clear();
}

QString TfrmMain::PaneLogText(PaneSession& pane) {
    return pane.LogBuffer->Text();
}

void TfrmMain::ActivatePane(PaneSession& pane) {
    pane.View->setFocus();
    SetHeaderColour(pane.HeaderPanel, QColor(0, 255, 255));
    SetHeaderColour(pane.Other->HeaderPanel, palette().color(QPalette::Button));
    UpdateCommands();
}

PaneSession& TfrmMain::ActivePane() {
    // The window's active control, kept while the window itself is not active.
    QWidget* control = focusWidget();
    if (control && (control == FRemote.View || FRemote.View->isAncestorOf(control)))
        return FRemote;
    return FLocal;
}

void TfrmMain::ChangePaneDirectory(PaneSession& pane, const QString& path) {
    // A walk has both servers in its folders; a change now would move it elsewhere.
    if (WalkRunning())
        return;
    // The engine would drop CR and LF from the line and change to some other folder.
    if (!IsSafeCommandArgument(path))
        return;
    pane.Activity = paChangingDirectory;
    MarkPaneBusy(pane);
    ShowPaneStatus(pane, psChangingDirectory);
    pane.FtpClient->ChangeDirectory(path);
}

void TfrmMain::btnConnectClick(PaneSession& pane) {
    ActivatePane(pane);
    TPaneConnectTarget local(*this, FLocal);
    TPaneConnectTarget remote(*this, FRemote);
    {
        TfrmConnect dialog(*FFiles, local, remote, *FPrompt, this);
        dialog.SetLocalPane(pane.IsLocal);
        FPrompt->RunModal(dialog);
    }
    pane.View->setFocus();
}

TSiteConnectResult TfrmMain::ConnectActivePaneToSite(const QString& siteName) {
    PaneSession& pane = ActivePane();
    TPaneConnectTarget local(*this, FLocal);
    TPaneConnectTarget remote(*this, FRemote);
    {
        // The dialog's own Connect, never shown: the same checks, the same whole profile.
        TfrmConnect dialog(*FFiles, local, remote, *FPrompt, this);
        dialog.SetLocalPane(pane.IsLocal);
        dialog.ChooseServer(siteName);
        dialog.btnConnectClick();
        if (dialog.result() != QDialog::Accepted)
            return TSiteConnectResult::Refused;
    }
    PaneSession& other = *pane.Other;
    if (other.DisconnectButton->isEnabled()) {
        pane.View->setFocus();
        return TSiteConnectResult::Connected;
    }
    ActivatePane(other);
    return TSiteConnectResult::OtherPaneWaiting;
}

void TfrmMain::btnDisconnectClick(PaneSession& pane) {
    pane.FtpClient->Disconnect();
    ShowPaneStatus(pane, psNotConnected);
    ResetPaneSession(pane);
}

void TfrmMain::FtpInfo(PaneSession& pane, int info, const QString& addinfo) {
    if (info == fiReceived)
        TrackReplyLines(pane.ReplyRemainder, pane.LastReply, addinfo);
    // The engine's own note (a refused certificate, a refused "AUTH TLS") explains a refusal
    // better than the server line before it.
    if (info == fiLogNote) {
        pane.LastReply = addinfo.trimmed();
        AppendWholeLogLine(pane, addinfo.trimmed(), LogLineLook(addinfo.trimmed(), true));
        return;
    }
    if (info == fiReceived || info == fiSent) {
        AppendLogText(pane, addinfo);
        return;
    }
    // The closed connection after a refused login: the refusal says more than this would.
    if (info == fiDisconnected && !pane.HeldStatus.isEmpty())
        return;
    const TFtp& ftp = *pane.FtpClient;
    if (const std::optional<QString> text = FtpInfoStatusText(info, ftp.FtpServer(), ftp.FtpPort()))
        ShowPaneText(pane, *text);
}

void TfrmMain::FtpError(PaneSession& pane, int error, const QString& addinfo) {
    const std::optional<QString> text =
        FtpErrorStatusText(error, addinfo, pane.FtpClient->FtpServer());
    if (!text)
        return;
    // "530 Login incorrect." tells a wrong password from a closed account; it stays.
    if (error == feAccessDenied && !pane.LastReply.isEmpty())
        HoldPaneText(pane, *text + QStringLiteral(": ") + pane.LastReply);
    else
        ShowPaneText(pane, *text);
}

void TfrmMain::FtpLoggedIn(PaneSession& pane) {
    ShowPaneText(pane, QStringLiteral("Logging in"));
    if (!SessionLoggedIn(pane))
        RefreshPane(pane);
}

void TfrmMain::FtpDirectoryChanged(PaneSession& pane) {
    if (FTransfer->DirectoryChanged(*pane.WalkSide)) {
        pane.EnteringLink.clear();
        return;
    }
    // A refused change ends in a listing of the old folder all the same; without the server's
    // reply in the status bar the pane would just say "Idle".
    if (!pane.FtpClient->Success())
        HoldPaneText(pane, pane.LastReply.isEmpty() ? QStringLiteral("Changing directory failed")
                                                    : pane.LastReply);
    else if (!pane.EnteringLink.isEmpty())
        pane.FolderLinks.insert(pane.EnteringLink);
    pane.EnteringLink.clear();
    RefreshPane(pane);
}

void TfrmMain::FtpQuit(PaneSession& pane) {
    // A session whose end comes in twice (a TLS connection's read error, then its shutdown):
    // the pane was reset at the first and its reconnect is on its way.
    if (ReconnectWaiting(pane))
        return;
    const bool reconnect = SessionDropped(pane);
    ResetPaneSession(pane);
    if (reconnect)
        StartReconnect(pane);
}
