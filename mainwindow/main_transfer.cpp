// The window's side of the site-to-site transfer: the panes as the walk sees them, the
// engine events forwarded to it, and the commands that start it ("Transfer", a drop of one
// list's selection on the other, a double-click on a file).

#include "mainwindow/main.h"

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/deletewalk.h"
#include "mainwindow/main_controls.h"
#include "sites/prompt.h"
#include "sites/settings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <utility>

namespace {

// A pane of the window as a walk reaches it.
class TWindowWalkPane : public TWalkPane {
public:
    // Keeps references only, so the window and the pane must outlive this object; the pane itself
    // owns it through WalkSide.
    TWindowWalkPane(TfrmMain& window, PaneSession& pane) : FWindow(window), FPane(pane) {}
    bool IsLocal() const override { return FPane.IsLocal; }
    TFtp& FtpClient() override { return *FPane.FtpClient; }
    PaneActivity Activity() const override { return FPane.Activity; }
    void SetActivity(PaneActivity activity) override { FPane.Activity = activity; }
    // The path is the current text of the pane's path box, not something asked of the session.
    QString ListedPath() const override { return FPane.PathCombo->currentText(); }
    const QList<TListedEntry>& Entries() const override { return FPane.Entries; }
    QList<int> SelectedIndices() const override { return FPane.View->SelectedIndices(); }
    void ShowStatus(int code) override { FWindow.ShowPaneStatus(FPane, code); }
    void ShowStatusText(const QString& text) override { FWindow.ShowPaneText(FPane, text); }
    void HoldStatusText(const QString& text) override { FWindow.HoldPaneText(FPane, text); }
    QString LastReplyLine() const override { return FPane.LastReply; }
    void AppendLogLine(const QString& line) override { FWindow.AppendLogLine(FPane, line); }
    void AppendReportLine(const QString& line) override { FWindow.AppendReportLine(FPane, line); }
    void ReportDone(const QString& line) override { FWindow.AppendReportLine(FPane, line); }
    void MarkBusy() override { FWindow.MarkPaneBusy(FPane); }
    void MarkIdle() override { FWindow.MarkPaneIdle(FPane); }
    void Refresh() override { FWindow.RefreshPane(FPane); }
    void ResetSession() override { FWindow.ResetPaneSession(FPane); }
    // The site is read again at each call, so a change saved in the Site Manager counts from the
    // next question on. A pane without a site name has nowhere to keep such a permission and gets
    // false.
    bool ClearRelayAllowed() const override {
        return !FPane.SiteName.isEmpty() &&
               FWindow.SettingsFiles().ReadSite(FPane.SiteName).TlsClearRelay;
    }
    bool PassiveElsewhereAllowed() const override {
        return !FPane.SiteName.isEmpty() &&
               FWindow.SettingsFiles().ReadSite(FPane.SiteName).PasvOtherHosts;
    }

private:
    TfrmMain& FWindow;
    PaneSession& FPane;
};

// Has to equal the Tag of the left pane's list, as kRemoteListTag does for the right one;
// ListDragOver refuses a list with another tag.
constexpr int kLocalListTag = 12;
// How long an end report waits for the listing after a walk.
constexpr int kReportWaitMs = 5000;
constexpr int kRemoteListTag = 14;

} // namespace

void TfrmMain::BuildTransfer() {
    // Both sides come before FTransfer, which is built from references to them.
    FLocal.WalkSide = std::make_unique<TWindowWalkPane>(*this, FLocal);
    FRemote.WalkSide = std::make_unique<TWindowWalkPane>(*this, FRemote);
    FTransfer = std::make_unique<TTransfer>(*FLocal.WalkSide, *FRemote.WalkSide, *this, FQueues,
                                            FTransferTimer);
    connect(popTransfer, &QAction::triggered, this, &TfrmMain::popTransferClick);
    // Comes after FTransfer is made, because setting the stop controls asks it whether a walk is
    // running.
    BuildStopControls();
    for (PaneSession* pane : {&FLocal, &FRemote}) {
        pane->View->OnDragOver = [this, pane](QObject*, QObject* source, int, int, bool& accept) {
            ListDragOver(*pane, source, accept);
        };
        pane->View->OnDragDrop = [this, pane](QObject*, QObject* source, int x, int y) {
            ListDragDrop(*pane, source, QPoint(x, y));
        };
    }
}

// Needs the pane's WalkSide, so BuildTransfer goes first. The handlers refer to that very object,
// which must not be replaced while the client can still raise events. Each one passes on which
// side the event came from, since one transfer serves both panes.
void TfrmMain::BindTransferEvents(PaneSession& pane) {
    TFtp* ftp = pane.FtpClient;
    TWalkPane& side = *pane.WalkSide;
    ftp->OnTransType = [this, &side](QObject*) { FTransfer->TransType(side); };
    ftp->OnPasvMode = [this, &side](QObject*, const QString& pasvdata) {
        FTransfer->PasvMode(side, pasvdata);
    };
    ftp->OnPasvPort = [this, &side](QObject*) { FTransfer->PasvPort(side); };
    ftp->OnTransferStarted = [this, &side](QObject*) { FTransfer->TransferStarted(side); };
    ftp->OnPasvComplete = [this, &side](QObject*) { FTransfer->PasvComplete(side); };
    ftp->OnPasvError = [this, &side](QObject*) { FTransfer->PasvError(side); };
    ftp->OnSscnDone = [this, &side](QObject*, bool accepted) {
        FTransfer->SscnDone(side, accepted);
    };
    ftp->OnFeatures = [this, &side](QObject*) { FTransfer->FeaturesListed(side); };
    ftp->OnFileSize = [this, &side](QObject*, qint64 size) { FTransfer->FileSize(side, size); };
    ftp->OnRestart = [this, &side](QObject*) { FTransfer->Restarted(side); };
    ftp->OnHashDone = [this, &side](QObject*) { FTransfer->HashDone(side); };
    ftp->OnDirectoryCreated = [this, &pane](QObject*) { FtpDirectoryCreated(pane); };
}

void TfrmMain::FtpDirectoryCreated(PaneSession& pane) {
    // False means the transfer did not take the event as its own, so the folder was not made for a
    // walk and the pane is listed again to show it.
    if (!FTransfer->DirectoryCreated(*pane.WalkSide))
        RefreshPane(pane);
}

bool TfrmMain::WalkRunning() const {
    return FTransfer->Busy();
}

// Copies go to the queue when it can take them, otherwise over the panes' own sessions. The target
// folder counts only for the queue; the walk is started with the direction alone.
bool TfrmMain::StartTransfer(TransferDirection direction, const QString& targetFolder) {
    if (QueueTakesCopies())
        return QueueSelection(direction, targetFolder);
    const bool started = FTransfer->StartTransfer(direction);
    UpdateStopControls();
    return started;
}

void TfrmMain::BuildStopControls() {
    mnuStop = new QAction(QStringLiteral("Stop"), this);
    mnuStop->setObjectName(QStringLiteral("mnuStop"));
    connect(mnuStop, &QAction::triggered, this, &TfrmMain::StopWalks);
    if (auto* fxp = menuBar()->findChild<QMenu*>(QStringLiteral("mnuFTP")))
        fxp->insertAction(mnuExit, mnuStop);
    FStopButton = new QToolButton(FLocal.StatusBar);
    FStopButton->setObjectName(QStringLiteral("btnStop"));
    // As the default action, mnuStop gives the button its icon, tool tip and enabled state, and a
    // click triggers it.
    FStopButton->setDefaultAction(mnuStop);
    FStopButton->setAutoRaise(true);
    FLocal.StatusBar->addPermanentWidget(FStopButton);
    UpdateStopControls();
}

bool TfrmMain::StopWalks() {
    // The delete walk is asked only if the transfer had nothing to stop. The queue is looked at in
    // either case, so one Stop can end a walk and pause the queue together.
    bool stopped = FTransfer->Stop() || (FDeleteWalk && FDeleteWalk->Stop());
    if (QueueRunning()) {
        PauseQueue();
        stopped = true;
    }
    UpdateStopControls();
    return stopped;
}

bool TfrmMain::PaneWalkRunning() const {
    return WalkRunning() || (FDeleteWalk && FDeleteWalk->Running());
}

// The widest of the three tests: WalkRunning covers the transfer, PaneWalkRunning adds the delete
// walk, and this adds the queue.
bool TfrmMain::StoppableWalkRunning() const {
    return PaneWalkRunning() || QueueRunning();
}

void TfrmMain::UpdateStopControls() {
    // There is nothing to set until BuildStopControls has made the action.
    if (!mnuStop)
        return;
    const bool running = StoppableWalkRunning();
    mnuStop->setEnabled(running);
    FStopButton->setVisible(running);
    // Most refusals depend on whether something is running, so the commands are worked out again
    // along with the stop controls.
    UpdateCommands();
}

void TfrmMain::popTransferClick() {
    StartTransfer(&ActivePane() == &FRemote ? TransferDirection::RemoteToLocal
                                            : TransferDirection::LocalToRemote);
}

void TfrmMain::ListDragOver(PaneSession& pane, QObject* source, bool& accept) {
    // Only the other pane's list, and only while a transfer could start from it: into the
    // queue, the panes' sessions need only be there, not idle.
    const int otherTag = pane.IsLocal ? kRemoteListTag : kLocalListTag;
    const auto* list = qobject_cast<TOrvaListView*>(source);
    const bool couldStart = QueueTakesCopies()
                                ? pane.FtpClient->Connected() && pane.Other->FtpClient->Connected()
                                : FTransfer->CanStart();
    // The pane is the one under the mouse, so the drag comes from pane.Other. That source must be
    // idle on either route, as QueueSelection also demands.
    accept = list != nullptr && list == pane.Other->View && list->Tag() == otherTag &&
             pane.Other->Activity == paIdle && couldStart;
}

void TfrmMain::ListDragDrop(PaneSession& pane, QObject* source, QPoint at) {
    bool accept = false;
    // The same test again at the drop, as a session may have ended or a walk begun since the last
    // drag event.
    ListDragOver(pane, source, accept);
    if (!accept)
        return;
    const TransferDirection direction =
        pane.IsLocal ? TransferDirection::RemoteToLocal : TransferDirection::LocalToRemote;
    // Onto a folder's row, the queue copies into that folder; elsewhere into the pane's own.
    QString targetFolder;
    // A row below 0 or past the entries leaves the target folder empty, which means the folder the
    // pane lists. With "/pub" listed, a drop on its folder "docs" gives "/pub/docs", and
    // QueueSelection then queues "a.txt" as "/pub/docs/a.txt".
    const int row = pane.View->ItemAt(at);
    if (QueueTakesCopies() && row >= 0 && row < pane.Entries.size() &&
        pane.Entries.at(row).Kind == TEntryKind::Folder &&
        IsUsableEntryName(pane.Entries.at(row).Name))
        targetFolder =
            EnsureTrailingSeparator(pane.WalkSide->ListedPath()) + pane.Entries.at(row).Name;
    StartTransfer(direction, targetFolder);
}

void TfrmMain::SetTitle(const QString& title) {
    setWindowTitle(title);
}

void TfrmMain::ShowClock(const QString& text) {
    FLocal.StatusPanel1->setText(text);
}

void TfrmMain::ShowMessage(const QString& text) {
    FPrompt->ShowMessage(this, text);
}

const Settings& TfrmMain::CurrentSettings() const {
    return FFiles->CurrentSettings();
}

void TfrmMain::AppendLogLine(PaneSession& pane, const QString& line) {
    AppendWholeLogLine(pane, line, TLogLineLook::Plain);
}

void TfrmMain::AppendReportLine(PaneSession& pane, const QString& line) {
    // A walk that has already sent the pane back to its folder: the report follows that
    // listing (or comes in on its own if none does), so that it is the log's last line.
    if (!pane.FtpClient->Busy()) {
        AppendWholeLogLine(pane, line, TLogLineLook::Report);
        return;
    }
    pane.PendingReports.append(line);
    // Each held line starts its own timer, but the first to fire writes all the lines waiting, in
    // the order they came. With two reports one second apart, the second waits about four seconds
    // and its own timer then finds an empty list.
    QTimer::singleShot(kReportWaitMs, this, [this, &pane] { FlushReports(pane); });
}

// May be called at any time: with nothing held it does nothing, and clearing the list keeps a line
// from being written twice.
void TfrmMain::FlushReports(PaneSession& pane) {
    for (const QString& line : std::as_const(pane.PendingReports))
        AppendWholeLogLine(pane, line, TLogLineLook::Report);
    pane.PendingReports.clear();
}
