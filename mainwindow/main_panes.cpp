// The pane model: status texts, busy and idle marks, the log, the session's start and end, and
// the engine's events bound to the pane they belong to.

#include "mainwindow/main.h"

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main_controls.h"
#include "sites/connect.h"
#include "sites/prompt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

namespace {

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
        Pane.ConnectButton->setEnabled(false);
    }
    void ClearLog() override { Window.ClearPaneLog(Pane); }
    void MarkBusy() override { Window.MarkPaneBusy(Pane); }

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
    ftp->OnDirectoryChanged = [this, &pane](QObject*) { FtpDirectoryChanged(pane); };
    ftp->OnFtpQuit = [this, &pane](QObject*) { FtpQuit(pane); };
    ftp->OnListingDone = [this, &pane](QObject*) { ListingDone(pane); };
    BindTransferEvents(pane);
}

void TfrmMain::ShowPaneStatus(PaneSession& pane, int code) {
    if (const std::optional<QString> text = PaneStatusText(code))
        ShowPaneText(pane, *text);
}

void TfrmMain::ShowPaneText(PaneSession& pane, const QString& text) {
    pane.StatusPanel0->setText(text);
}

QString TfrmMain::PaneStatusPanelText(const PaneSession& pane) const {
    return pane.StatusPanel0->text();
}

void TfrmMain::MarkPaneBusy(PaneSession& pane) {
    pane.View->SetCursor(Qt::WaitCursor);
    pane.PathCombo->setEnabled(false);
    UpdateStopControls();
}

void TfrmMain::MarkPaneIdle(PaneSession& pane) {
    pane.Activity = paIdle;
    ShowPaneStatus(pane, psIdle);
    pane.View->SetCursor(Qt::ArrowCursor);
    pane.PathCombo->setEnabled(true);
    FTransferTimer.stop();
    UpdateStopControls();
}

void TfrmMain::RefreshPane(PaneSession& pane) {
    ShowPaneStatus(pane, psRefreshing);
    pane.FtpClient->ListDirectory(true);
}

void TfrmMain::ResetPaneSession(PaneSession& pane) {
    pane.Activity = paNotConnected;
    pane.ConnectButton->setEnabled(true);
    pane.DisconnectButton->setEnabled(false);
    pane.View->Clear();
    pane.Entries.clear();
    pane.ReplyRemainder.clear();
    pane.LastReply.clear();
    pane.View->SetCursor(Qt::ArrowCursor);
    pane.PathCombo->setEnabled(false);
    pane.PathCombo->setEditText(QString());
    pane.HeaderPanel->clear();
    pane.SiteName.clear();
    SetTitle(QString::fromLatin1(kApplicationTitle));
    FTransferTimer.stop();
    // A transfer into this pane cannot go on; the walk ends it and takes the other pane back
    // to its folder once that pane's last reply is in.
    const PaneActivity sending = pane.IsLocal ? paTransferToLocal : paTransferToRemote;
    if (pane.Other->Activity == sending)
        pane.Other->Activity = paIdle;
    FTransfer->PaneSessionEnded(*pane.WalkSide);
}

void TfrmMain::AppendLogText(PaneSession& pane, const QString& text) {
    const QList<TLogLine> lines = AssembleLogLines(pane.PendingLogLine, text);
    if (lines.isEmpty())
        return;
    QTextDocument* document = pane.Log->document();
    for (const TLogLine& line : lines) {
        if (!line.Masked && pane.LogLineCount > LogLineBound) {
            QTextCursor first(document);
            first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
            first.removeSelectedText();
            --pane.LogLineCount;
        }
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        if (pane.LogLineCount > 0)
            end.insertBlock();
        // A reply's CR stays in the assembled line; the log does not show it.
        QString shown = line.Text;
        if (shown.endsWith(QLatin1Char('\r')))
            shown.chop(1);
        end.insertText(shown);
        ++pane.LogLineCount;
    }
    pane.Log->moveCursor(QTextCursor::End);
    pane.Log->ensureCursorVisible();
}

void TfrmMain::ClearPaneLog(PaneSession& pane) {
    pane.Log->clear();
    pane.LogLineCount = 0;
}

void TfrmMain::ActivatePane(PaneSession& pane) {
    pane.View->setFocus();
    SetHeaderColour(pane.HeaderPanel, QColor(0, 255, 255));
    SetHeaderColour(pane.Other->HeaderPanel, palette().color(QPalette::Button));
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

void TfrmMain::btnDisconnectClick(PaneSession& pane) {
    pane.FtpClient->Disconnect();
    ShowPaneStatus(pane, psNotConnected);
    ResetPaneSession(pane);
}

void TfrmMain::FtpInfo(PaneSession& pane, int info, const QString& addinfo) {
    if (info == fiReceived)
        TrackReplyLines(pane.ReplyRemainder, pane.LastReply, addinfo);
    if (info == fiReceived || info == fiSent || info == fiLogNote) {
        AppendLogText(pane, addinfo);
        return;
    }
    const TFtp& ftp = *pane.FtpClient;
    if (const std::optional<QString> text = FtpInfoStatusText(info, ftp.FtpServer(), ftp.FtpPort()))
        ShowPaneText(pane, *text);
}

void TfrmMain::FtpError(PaneSession& pane, int error, const QString& addinfo) {
    if (const std::optional<QString> text = FtpErrorStatusText(error, addinfo))
        ShowPaneText(pane, *text);
}

void TfrmMain::FtpLoggedIn(PaneSession& pane) {
    ShowPaneText(pane, QStringLiteral("Logging in"));
    RefreshPane(pane);
}

void TfrmMain::FtpDirectoryChanged(PaneSession& pane) {
    if (FTransfer->DirectoryChanged(*pane.WalkSide))
        return;
    RefreshPane(pane);
}

void TfrmMain::FtpQuit(PaneSession& pane) {
    ResetPaneSession(pane);
}
