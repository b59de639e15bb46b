// The window's side of the transfer queue: the queue file opened in the settings folder, its
// pane under the two panes, the runner bound to the window (title, log, notice, the question
// about existing files), the panes' selections queued, and file operations refused on paths
// a queued item still needs.

#include "mainwindow/main.h"
#include "mainwindow/mirror_queue.h"
#include "transfers/queue_log.h"
#include "transfers/transfer_log.h"

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/queue_runner.h"
#include "mainwindow/queue_sites.h"
#include "mainwindow/queuepane.h"
#include "mainwindow/transfer_verify.h"
#include "sites/prompt.h"
#include "sites/settings.h"
#include "transfers/queue_model.h"

#include <QDir>
#include <QFileInfo>
#include <QSplitter>
#include <QTimer>

namespace {

// The queue pane's share of the window's height when it opens.
constexpr int kQueuePaneStretch = 1;
constexpr int kPanesStretch = 3;

QString QueueUnavailableText(const QString& path, const QString& why) {
    return QStringLiteral("The transfer queue %1 cannot be opened: %2\nCopies run over the "
                          "panes' own connections, one file at a time.")
        .arg(path, why);
}

} // namespace

void TfrmMain::BuildQueue() {
    FQueueSites = std::make_unique<TQueueSites>(*FFiles);
    FQueueSites->PaneLogins = [this] {
        QList<TPaneLogin> logins;
        for (const PaneSession* pane : {&FLocal, &FRemote})
            if (pane->LoggedIn && pane->FtpClient->Connected())
                logins.append({QueueSiteOf(*pane), pane->Profile});
        return logins;
    };
    const QString path = QDir(QFileInfo(FFiles->SettingsFile().Path()).absolutePath())
                             .filePath(QString::fromLatin1(kQueueFileName));
    try {
        auto store = std::make_unique<TQueueStore>(path);
        // Items a killed program left running wait again, and nothing starts unasked.
        store->RecoverAfterStart();
        FQueueModel = std::make_unique<TQueueModel>(std::move(store));
    } catch (const EQueueStoreError& e) {
        // Said once the window is up: a message box inside its creation would hold the
        // program before its event loop runs.
        const QString text = QueueUnavailableText(path, e.Message());
        QTimer::singleShot(0, this, [this, text] { FPrompt->ShowMessage(this, text); });
        return;
    }
    FQueuePane = new TQueuePane(*FQueueModel, FQueueSplitter);
    // Its buttons narrow with the window instead of holding the window wide.
    FQueuePane->setMinimumWidth(1);
    FQueueSplitter->addWidget(FQueuePane);
    FQueueSplitter->setStretchFactor(0, kPanesStretch);
    FQueueSplitter->setStretchFactor(1, kQueuePaneStretch);
    // An empty queue takes no room from the panes; its first item opens it.
    FQueuePane->setVisible(FQueueModel->rowCount() > 0);
    connect(FQueueModel.get(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (FQueuePane->isVisible())
            return;
        const int height = FQueueSplitter->height();
        FQueuePane->show();
        const int share = height * kQueuePaneStretch / (kPanesStretch + kQueuePaneStretch);
        FQueueSplitter->setSizes({height - share, share});
    });
    FQueuePane->OnStartQueue = [this] { StartQueue(); };
    FQueuePane->OnPauseQueue = [this] { PauseQueue(); };
    FQueueRunner = std::make_unique<TQueueRunner>(
        *FQueueModel, [this](const TQueueSite& site) { return FQueueSites->Resolve(site); });
    ApplyQueueOptions();
    // The runner's lines go to the left pane's log, beside the walks' own report lines.
    FQueueRunner->OnLog = [this](const QString& line) { AppendLogLine(FLocal, line); };
    FQueueRunner->OnProgress = [this] { ShowQueueProgress(); };
    FQueueRunner->OnFinished = [this](const QString& text) { QueueFinished(text); };
    FQueueRunner->OnAskExisting = [this](const TExistingQuestion& question) {
        return AskExisting(question);
    };
    // The way a pair check found goes first, as in the window's own copies.
    FQueueRunner->SetPairMemory(FPairMemory.get());
    FQueueModelSink = std::make_unique<TQueueModelSink>(*FQueueModel);
    SetQueueSink(FQueueModelSink.get());
    const QString log = QDir(QFileInfo(FFiles->SettingsFile().Path()).absolutePath())
                            .filePath(QString::fromLatin1(kTransferLogFileName));
    FQueueLog = std::make_unique<TQueueLogWriter>(
        *FQueueModel, log, [this] { return CurrentSettings().Transfer.WriteLog; });
    ShowQueueProgress();
}

void TfrmMain::ApplyQueueOptions() {
    if (!FQueueRunner)
        return;
    const TTransferOptions& transfer = CurrentSettings().Transfer;
    TQueueRunnerOptions options = FQueueRunner->Options();
    options.Simultaneous = transfer.Simultaneous;
    options.Retries = transfer.Retries;
    options.FirstRetryPauseMs = transfer.RetryPauseSeconds * 1000;
    options.MaxRetryPauseMs = std::max(options.MaxRetryPauseMs, options.FirstRetryPauseMs);
    FQueueRunner->SetOptions(options);
    FQueueRunner->SetSettings(CurrentSettings());
}

bool TfrmMain::QueueRunning() const {
    if (!FQueueRunner)
        return false;
    // Started and not yet at work counts: its first tasks are about to log in.
    return FQueueStarted || FQueueRunner->Running();
}

void TfrmMain::StartQueue() {
    if (!FQueueRunner)
        return;
    FQueueRunner->SetSettings(CurrentSettings());
    // "Use Skip List" in the Options menu as it is when the queue starts.
    TQueueRunnerOptions options = FQueueRunner->Options();
    options.UseSkipList = UseSkipList();
    FQueueRunner->SetOptions(options);
    FQueueStarted = true;
    FQueueRunner->Start();
    ShowQueueProgress();
}

void TfrmMain::PauseQueue() {
    if (!FQueueRunner)
        return;
    FQueueStarted = false;
    FQueueRunner->Pause();
    ShowQueueProgress();
}

void TfrmMain::ShowQueueProgress() {
    const bool running = QueueRunning();
    FQueuePane->ShowRunning(running);
    if (running)
        SetTitle(QueueTitle(FQueueRunner->FilesDone(), FQueueRunner->FilesTotal()));
    else if (!WalkRunning())
        SetTitle(QString::fromLatin1(kApplicationTitle));
    UpdateStopControls();
}

void TfrmMain::QueueFinished(const QString& text) {
    FQueueStarted = false;
    ShowQueueProgress();
    // What the queue wrote shows in the panes, as after a walk; a pane at work is left alone.
    for (PaneSession* pane : {&FLocal, &FRemote})
        if (pane->Activity == paIdle && pane->LoggedIn && pane->FtpClient->Connected() &&
            !pane->FtpClient->Busy())
            RefreshPane(*pane);
    // Out of the runner's event: the notice waits for the user, the runner does not.
    QTimer::singleShot(0, this, [this, text] { FPrompt->ShowMessage(this, text); });
}

TQueueSite TfrmMain::QueueSiteOf(const PaneSession& pane) const {
    return TQueueSites::SiteOf(pane.SiteName, pane.Profile);
}

bool TfrmMain::QueueTakesCopies() const {
    if (!FQueueRunner || CurrentSettings().Transfer.PaneConnections)
        return false;
    // A server that takes one login from us has only the pane's own session for a copy.
    for (const PaneSession* pane : {&FLocal, &FRemote})
        if (!pane->LoggedIn || FQueueSites->MaxLogins(QueueSiteOf(*pane)) <= 1)
            return false;
    return true;
}

bool TfrmMain::QueueSelection(TransferDirection direction, const QString& targetFolder) {
    PaneSession& source = direction == TransferDirection::LocalToRemote ? FLocal : FRemote;
    PaneSession& target = *source.Other;
    if (source.Activity != paIdle || !source.FtpClient->Connected() ||
        !target.FtpClient->Connected())
        return false;
    const QString sourceFolder = EnsureTrailingSeparator(source.WalkSide->ListedPath());
    const QString targetBase = EnsureTrailingSeparator(
        targetFolder.isEmpty() ? target.WalkSide->ListedPath() : targetFolder);
    QList<TQueueItem> items;
    for (const int index : source.View->SelectedIndices()) {
        if (index < 0 || index >= source.Entries.size())
            continue;
        const TListedEntry& entry = source.Entries.at(index);
        // A listed "../x" or a name with a line end would name another path in a command.
        if (!IsUsableEntryName(entry.Name)) {
            AppendLogLine(source, QStringLiteral("Not queued (name not usable in a command): ") +
                                      entry.Name);
            continue;
        }
        TQueueItem item;
        item.Source = QueueSiteOf(source);
        item.SourcePath = sourceFolder + entry.Name;
        item.Target = QueueSiteOf(target);
        item.TargetPath = targetBase + entry.Name;
        item.IsFolder = entry.Kind == TEntryKind::Folder;
        item.Size = item.IsFolder ? -1 : ListedSizeValue(entry.Size);
        items.append(item);
    }
    if (items.isEmpty())
        return false;
    try {
        FQueueModel->Add(items);
    } catch (const EQueueStoreError& e) {
        FPrompt->ShowMessage(this, e.Message());
        return false;
    }
    StartQueue();
    return true;
}

bool TfrmMain::QueueNeedsPaths(const PaneSession& pane, const QStringList& paths,
                               const QString& action) {
    if (!FQueueRunner || !pane.LoggedIn)
        return false;
    const TQueueSite site = QueueSiteOf(pane);
    for (const QString& path : paths) {
        if (const std::optional<TQueueItem> item = FQueueRunner->ItemUsing(site, path)) {
            FPrompt->ShowMessage(this, QueueItemInUseText(action, path, site, *item));
            return true;
        }
    }
    return false;
}
