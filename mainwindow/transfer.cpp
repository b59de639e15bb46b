#include "mainwindow/transfer.h"

#include "mainwindow/transfer_order.h"
#include "mainwindow/transfer_passive.h"
#include "mainwindow/transfer_stop.h"

#include "engine/ftp.h"
#include "mainwindow/main_commands.h"
#include "sites/settings.h"

namespace {

bool ExtensionListed(const QString& name, const QStringList& extensions) {
    const QString extension = FileExtension(name).toUpper();
    for (const QString& entry : extensions) {
        if (entry.toUpper() == extension)
            return true;
    }
    return false;
}

// A name as a message can show it: line ends and NUL written out.
QString Shown(QString name) {
    name.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    name.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    name.replace(QChar(0), QLatin1String("\\0"));
    return name;
}

QString NameList(const QStringList& names) {
    QStringList shown;
    for (int i = 0; i < names.size() && i < kReportedNames; ++i)
        shown.append(Shown(names[i]));
    QString text = shown.join(QLatin1String(", "));
    if (names.size() > kReportedNames)
        text += QStringLiteral(" and %1 more").arg(names.size() - kReportedNames);
    return text;
}

QString CountLine(const QStringList& names, const char* one, const char* many) {
    const QString what = QString::fromLatin1(names.size() == 1 ? one : many);
    return QStringLiteral("%1 %2: %3").arg(names.size()).arg(what, NameList(names));
}

} // namespace

QString FileExtension(const QString& name) {
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('.'))
            return name.mid(i);
        if (c == QLatin1Char(':') || c == QLatin1Char('\\'))
            return QString();
    }
    return QString();
}

bool IsBinaryFile(const QString& name, int defaultMode, const QStringList& asciiExtensions) {
    if (defaultMode == 0)
        return !ExtensionListed(name, asciiExtensions);
    return defaultMode != 1;
}

bool IsSkipped(const QString& name, const QStringList& skipExtensions) {
    return ExtensionListed(name, skipExtensions);
}

void TrackReplyLines(QString& remainder, QString& last, const QString& received) {
    remainder += received;
    qsizetype end;
    while ((end = remainder.indexOf(QLatin1Char('\n'))) >= 0) {
        QString line = remainder.left(end);
        remainder.remove(0, end + 1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const bool final = line.size() >= 4 && line.at(0).isDigit() && line.at(1).isDigit() &&
                           line.at(2).isDigit() && line.at(3) == QLatin1Char(' ');
        if (final || (line.size() == 3 && line.at(0).isDigit()))
            last = line;
    }
    // A line that never ends must not grow without bound.
    if (remainder.size() > 4096)
        remainder.clear();
}

QString TransferTitle(int foldersQueued, int filesAfterThis) {
    return QStringLiteral("%1: %2 - %3")
        .arg(QLatin1String(kApplicationTitle))
        .arg(foldersQueued)
        .arg(filesAfterThis);
}

QString ClockText(int seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TransferReportText(const TTransferReport& report) {
    QStringList lines;
    if (!report.EndedEarly.isEmpty())
        lines.append(report.EndedEarly);
    if (!report.FailedFiles.isEmpty())
        lines.append(CountLine(report.FailedFiles, "file not copied", "files not copied"));
    if (!report.PartialFiles.isEmpty())
        lines.append(CountLine(report.PartialFiles, "partial file left on the receiving server",
                               "partial files left on the receiving server"));
    if (!report.SkippedFolders.isEmpty())
        lines.append(CountLine(report.SkippedFolders, "folder skipped", "folders skipped"));
    if (!report.RefusedNames.isEmpty())
        lines.append(CountLine(report.RefusedNames, "name not usable in a command",
                               "names not usable in a command"));
    if (lines.isEmpty())
        return QString();
    lines.append(QStringLiteral("The logs hold the servers' replies."));
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- the walk

TTransfer::TTransfer(TWalkPane& local, TWalkPane& remote, TWalkWindow& window, TWalkQueues& queues,
                     QTimer& clock, QObject* parent)
    : QObject(parent), FLocal(local), FRemote(remote), FWindow(window), FQueues(queues),
      FClock(clock) {
    connect(&FClock, &QTimer::timeout, this, &TTransfer::TransferTimerTimer);
    FPartnerWait.setSingleShot(true);
    connect(&FPartnerWait, &QTimer::timeout, this, &TTransfer::PartnerWaitExpired);
    FRelayBound.setSingleShot(true);
    connect(&FRelayBound, &QTimer::timeout, this, &TTransfer::RelayBoundExpired);
    FStopBound.setSingleShot(true);
    FStopBound.setTimerType(Qt::PreciseTimer);
    connect(&FStopBound, &QTimer::timeout, this, &TTransfer::StopBoundExpired);
}

bool TTransfer::CanStart() {
    if (Busy())
        return false;
    for (TWalkPane* pane : {&FLocal, &FRemote}) {
        TFtp& ftp = pane->FtpClient();
        if (pane->Activity() != paIdle || !ftp.Connected() || ftp.Busy())
            return false;
    }
    return true;
}

bool TTransfer::IsSource(const TWalkPane& pane) const {
    const bool localSends = FDirection == TransferDirection::LocalToRemote;
    return pane.IsLocal() == localSends;
}

bool TTransfer::IsBinary(const QString& name) const {
    const Settings& settings = FWindow.CurrentSettings();
    return IsBinaryFile(name, settings.DefaultMode, settings.AsciiExtensions);
}

QString TTransfer::SideName(const TWalkPane& pane) const {
    return pane.IsLocal() ? QStringLiteral("Local") : QStringLiteral("Remote");
}

bool TTransfer::StartTransfer(TransferDirection direction) {
    if (!CanStart() || RefusedForAddressFamilies())
        return false;
    TWalkPane& source = direction == TransferDirection::LocalToRemote ? FLocal : FRemote;
    const QList<int> selected = source.SelectedIndices();
    if (selected.isEmpty())
        return false;
    FDirection = direction;
    source.SetActivity(direction == TransferDirection::LocalToRemote ? paTransferToRemote
                                                                     : paTransferToLocal);
    PrepareTransfer();
    const QString sourceBase = direction == TransferDirection::LocalToRemote
                                   ? FQueues.LocalBasePath
                                   : FQueues.RemoteBasePath;
    const QString targetBase = direction == TransferDirection::LocalToRemote
                                   ? FQueues.RemoteBasePath
                                   : FQueues.LocalBasePath;
    RememberTargetFiles();
    const QList<TListedEntry>& entries = source.Entries();
    for (const int index : selected) {
        if (index >= 0 && index < entries.size())
            QueueEntry(entries[index], sourceBase, targetBase);
    }
    if (!AskFeatures())
        TransferNext();
    return true;
}

void TTransfer::PrepareTransfer() {
    FQueues.ClearQueues();
    FListedSizes.clear();
    FQueues.RemoteBasePath = EnsureTrailingSeparator(FRemote.ListedPath());
    FQueues.LocalBasePath = EnsureTrailingSeparator(FLocal.ListedPath());
    FReport = TTransferReport();
    FOwedCheck = TOwedCheck();
    FFinishAfterCheck = false;
    FAwait[0] = FAwait[1] = Await::None;
    FRecovering = false;
    FRelayKnown = false;
    FRelayRefused = 0;
    FCpsvTrial = false;
    FRelayCleared[0] = FRelayCleared[1] = false;
    FSscnSent[0] = FSscnSent[1] = false;
    FProtectedAtStart[0] = FLocal.FtpClient().DataProtected();
    FProtectedAtStart[1] = FRemote.FtpClient().DataProtected();
    FRestPending = false;
    FStopping = false;
    FFilesCopied = 0;
    FExistingAnswer.reset();
    FExistingForAll.reset();
    FFilesDone = FFilesTotal = 0;
    FBytesDone = FBytesTotal = 0;
    // Not idle from here on, so nothing else starts while the first commands go out.
    SetStep(Step::SenderType);
    FLocal.ShowStatus(psProcessingTransfer);
    FRemote.ShowStatus(psProcessingTransfer);
    FLocal.MarkBusy();
    FRemote.MarkBusy();
}

void TTransfer::QueueEntry(const TListedEntry& entry, const QString& sourceFolder,
                           const QString& targetFolder) {
    // A listed "../x", "a/b" or a name with a line end would name another folder or end the
    // command early; such a name never reaches a command.
    if (!IsUsableEntryName(entry.Name)) {
        FReport.RefusedNames.append(entry.Name);
        Source().AppendLogLine(QStringLiteral("Not copied (name not usable in a command): ") +
                               Shown(entry.Name));
        if (entry.Kind != TEntryKind::Folder)
            FWindow.FileEnded(entry.Name, TWalkFileEnd::Failed,
                              QStringLiteral("the name cannot be sent in a command"));
        return;
    }
    if (entry.Kind == TEntryKind::Folder) {
        FQueues.SourceDirQueue.append(sourceFolder + entry.Name);
        FQueues.TargetDirQueue.append(targetFolder + entry.Name);
    } else {
        FQueues.SourceFileQueue.append(entry.Name);
        FQueues.TargetFileQueue.append(entry.Name);
        FListedSizes.insert(entry.Name, entry.Size);
        CountQueuedFile(entry.Size);
    }
}

// Files before folders. Skipped files are dropped in this loop rather than by a call per file,
// so a long run of them costs no stack.
void TTransfer::TransferNext() {
    for (;;) {
        // A server that closed while its transfer waited has reported the file's failure; the
        // end of its session follows and ends the transfer (PaneSessionEnded).
        if (!Sender().Connected() || !Receiver().Connected()) {
            SetStep(Step::SessionLost);
            return;
        }
        QStringList& files = FQueues.SourceFileQueue;
        if (!files.isEmpty()) {
            const QString file = files.front();
            FWindow.FileStarting(file);
            ShowFileStart(file);
            const bool consultSkipList =
                FDirection == TransferDirection::RemoteToLocal || FWindow.UseSkipList();
            const TExistingStep existing =
                consultSkipList && IsSkipped(file, FWindow.CurrentSettings().SkipExtensions)
                    ? TExistingStep::Skip
                    : PlanExistingFile(file);
            if (existing == TExistingStep::Ask) {
                AskExistingFile(file);
                return;
            }
            if (existing == TExistingStep::Skip) {
                FDone[0] = FDone[1] = true;
                CountFinishedFile(file);
                FWindow.FileEnded(file, TWalkFileEnd::Skipped, QString());
                files.removeFirst();
                FQueues.TargetFileQueue.removeFirst();
                if (files.isEmpty() && FQueues.SourceDirQueue.isEmpty()) {
                    FinishTransfer();
                    return;
                }
                continue;
            }
            FFileFailed = false;
            FFailReason.clear();
            FStorSent = false;
            FStorName.clear();
            if (FWindow.CurrentSettings().Transfer.FewerRoundTrips) {
                SendTypesAtOnce(IsBinary(file));
                return;
            }
            SetStep(Step::SenderType);
            FAwait[SideOf(Source())] = Await::TransType;
            Sender().SetTransferType(IsBinary(file));
            return;
        }
        if (!FQueues.SourceDirQueue.isEmpty()) {
            if (EnterSourceDir(FQueues.SourceDirQueue.front(), FQueues.TargetDirQueue.front()))
                return;
            continue; // that folder was skipped
        }
        FinishTransfer();
        return;
    }
}

// False when the folder was skipped at once and the walk goes on with the next entry.
bool TTransfer::EnterSourceDir(const QString& sourceDir, const QString& targetDir) {
    FQueues.PendingTargetDir = targetDir;
    if (!IsSafeCommandArgument(sourceDir) || !IsSafeCommandArgument(targetDir)) {
        SkipFolder(QStringLiteral("its path cannot be sent in a command"));
        return false;
    }
    if (!SendGatedReady(Source()))
        return true;
    SetStep(Step::SourceCwd);
    FAwait[SideOf(Source())] = Await::DirChanged;
    Sender().ChangeDirectory(sourceDir);
    return true;
}

// A gated operation the engine would refuse raises no event, and the walk would wait for ever.
bool TTransfer::SendGatedReady(TWalkPane& pane) {
    TFtp& ftp = pane.FtpClient();
    if (ftp.Connected() && !ftp.Busy())
        return true;
    EndBecauseEngineRefused(pane);
    return false;
}

void TTransfer::EndBecauseEngineRefused(TWalkPane& pane) {
    Source().AppendLogLine(QStringLiteral("Transfer ended: the %1 server cannot take a command "
                                          "now")
                               .arg(SideName(pane)));
    if (!FQueues.SourceDirQueue.isEmpty())
        FReport.SkippedFolders.append(FQueues.SourceDirQueue.front());
    FinishTransfer();
}

void TTransfer::SkipFolder(const QString& why) {
    const QString folder = FQueues.SourceDirQueue.front();
    FQueues.SourceDirQueue.removeFirst();
    FQueues.TargetDirQueue.removeFirst();
    FReport.SkippedFolders.append(folder);
    Source().AppendLogLine(QStringLiteral("Folder skipped: ") + folder + QStringLiteral(" (") +
                           why + QLatin1Char(')'));
}

// ---------------------------------------------------------------- the relay of one file

// The reply `pane`'s server owed the walk as `what` is in. True when the walk goes on with it:
// a pane left behind by its partner's end recovers instead, and a stop under way takes it.
bool TTransfer::TakeAwaited(TWalkPane& pane, Await what) {
    const int side = SideOf(pane);
    if (FAwait[side] != what)
        return false;
    FAwait[side] = Await::None;
    if (FRecovering && side == FRecoveringSide) {
        Recover(side);
        return false;
    }
    return !StopTook();
}

void TTransfer::TransType(TWalkPane& pane) {
    if (!TakeAwaited(pane, Await::TransType))
        return;
    const int side = SideOf(pane);
    if (FStep == Step::SenderType && IsSource(pane)) {
        SetStep(Step::ReceiverType);
        FAwait[SideOf(Target())] = Await::TransType;
        Receiver().SetTransferType(IsBinary(FQueues.SourceFileQueue.front()));
    } else if (FStep == Step::ReceiverType && !IsSource(pane)) {
        StartPassive();
    } else if (FStep == Step::BothTypes && FAwait[1 - side] == Await::None) {
        StartPassive();
    }
}

void TTransfer::PasvMode(TWalkPane& pane, const QString& pasvdata) {
    if (!TakeAwaited(pane, Await::PasvMode))
        return;
    if (FStep != Step::Pasv || &pane != &PassiveSide())
        return;
    // A refused PASV ("425 Cannot open passive connection") or a reply without six numbers
    // gives the sender nothing it could connect to.
    QString address;
    quint16 port = 0;
    const bool parsed = ReadPassiveReply(pane, pasvdata, address, port);
    if (CpsvTrialAnswered(parsed))
        return;
    if (!parsed) {
        if (SwitchPassiveSide(pane, pane.FtpClient().AddressIsIPv6() ? QStringLiteral("EPSV")
                                                                     : QStringLiteral("PASV")))
            return;
        FailFile(
            QStringLiteral("the %1 server gave no passive address")
                .arg(IsSource(pane) ? QStringLiteral("sending") : QStringLiteral("receiving")));
        return;
    }
    const std::optional<QString> target = ActiveAddress(pane, address, port);
    if (!target) {
        FailFile(
            QStringLiteral("the %1 server's passive address was refused")
                .arg(IsSource(pane) ? QStringLiteral("sending") : QStringLiteral("receiving")));
        return;
    }
    SetStep(Step::Port);
    TWalkPane& active = ActiveSide();
    FAwait[SideOf(active)] = Await::PasvPort;
    SendActiveAddress(active, *target, port);
}

void TTransfer::PasvPort(TWalkPane& pane) {
    if (!TakeAwaited(pane, Await::PasvPort))
        return;
    if (FStep != Step::Port || &pane != &ActiveSide())
        return;
    // A server that refuses the PORT ("500 Illegal PORT command", "501 Rejected data
    // connection to foreign address") would refuse its transfer command as well, and the other
    // server would wait in vain on its passive port: several servers then answer neither the
    // STOR nor an ABOR until their own time-out. The other way round is tried once; otherwise
    // the file fails here, before either is sent.
    if (IsRefusal(pane.FtpClient().LastReply())) {
        if (SwitchPassiveSide(pane, FPortCommand))
            return;
        FailFile(QStringLiteral("the %1 server refused the %2: ")
                     .arg(IsSource(pane) ? QStringLiteral("sending") : QStringLiteral("receiving"),
                          FPortCommand.left(4)) +
                 pane.LastReplyLine());
        return;
    }
    if (FResumeOffset > 0) {
        AskRestart();
        return;
    }
    StartRelay();
}

void TTransfer::StartRelay() {
    FRestPending = false;
    StartProbe();
    StartFileSamples();
    FDone[0] = FDone[1] = false;
    FAborted[0] = FAborted[1] = false;
    FSideEnd[0] = FSideEnd[1] = SideEnd::Open;
    SetStep(Step::Relaying);
    FRelayProbedSize = -1;
    StartRelayBound();
    FTransferSeconds = 0;
    FClock.start();
    FStored = false;
    FStorSent = false;
    const bool storeFirst =
        StoreBeforeRetrieve(&PassiveSide() == &Source(), Receiver().ConnectsOnPort());
    FStorName =
        storeFirst ? StoreName(FQueues.TargetFileQueue.front()) : FQueues.TargetFileQueue.front();
    FStorPath = EnsureTrailingSeparator(Target().ListedPath()) + FStorName;
    if (!storeFirst) {
        // The sender's RETR first, the receiver's STOR on its preliminary reply. A receiver
        // told to store before the sender agreed truncates its file at once, and when the
        // sender then refuses ("550 Failed to open file.") some wait for the data connection
        // without answering anything, ABOR included, until "425 Failed to establish
        // connection." a minute later. The sender's data connection meanwhile waits at the
        // receiver's passive port until the STOR takes it.
        FStorHeld = true;
        FAwait[SideOf(Source())] = Await::Transfer;
        Sender().SendRetr(FQueues.SourceFileQueue.front());
        return;
    }
    FStorHeld = false;
    FAwait[0] = FAwait[1] = Await::Transfer;
    // Each side's final reply comes only when the data has gone through, however long that
    // takes; the reply time-out applies again once the other side has reported.
    Receiver().SetTransferReplyExempt(true);
    Sender().SetTransferReplyExempt(true);
    FStorSent = true;
    Receiver().SendStor(FStorName);
    Sender().SendRetr(FQueues.SourceFileQueue.front());
}

void TTransfer::SendHeldStor() {
    FStorHeld = false;
    FStorSent = true;
    FAwait[SideOf(Target())] = Await::Transfer;
    Receiver().SetTransferReplyExempt(true);
    Receiver().SendStor(FStorName);
}

void TTransfer::TransferStarted(TWalkPane& pane) {
    const int side = SideOf(pane);
    if (FStep != Step::Relaying || !IsSource(pane) || FAwait[side] != Await::Transfer)
        return;
    pane.FtpClient().SetTransferReplyExempt(true);
    if (FStorHeld && FStopping)
        SendStorDuringStop();
    else if (FStorHeld)
        SendHeldStor();
}

void TTransfer::PasvComplete(TWalkPane& pane) {
    TransferEnded(pane, false);
}

void TTransfer::PasvError(TWalkPane& pane) {
    TransferEnded(pane, true);
}

// Kept also while a stop is under way: it tells the stop whether the file in flight arrived.
void TTransfer::TransferEnded(TWalkPane& pane, bool failed) {
    const int side = SideOf(pane);
    if (FAwait[side] == Await::Transfer)
        FSideEnd[side] = failed ? SideEnd::Failed : SideEnd::Completed;
    if (!TakeAwaited(pane, Await::Transfer))
        return;
    if (FStep == Step::Relaying)
        SideDone(pane, failed);
}

void TTransfer::SideDone(TWalkPane& pane, bool failed) {
    const int side = SideOf(pane);
    const int other = 1 - side;
    if (!FDone[other]) {
        // The first final reply of the file stops its clock.
        FClock.stop();
        FWindow.ShowClock(QString());
    }
    FDone[side] = true;
    if (!failed && !IsSource(pane))
        FStored = true;
    if (failed && !FFileFailed) {
        FFileFailed = true;
        // The refusal's own reply goes with it: whoever retries a file tells a permanent
        // refusal ("550 Failed to open file.") from a passing one by its code.
        const QString reply = pane.FtpClient().LastReply().trimmed();
        FFailReason = QStringLiteral("%1 refused by the %2 server")
                          .arg(IsSource(pane) ? QStringLiteral("RETR") : QStringLiteral("STOR"),
                               SideName(pane));
        if (!reply.isEmpty())
            FFailReason += QStringLiteral(": ") + reply;
    }
    pane.FtpClient().SetTransferReplyExempt(false);
    if (FStorHeld) {
        // The sender's final reply came before the receiver got its STOR: a refusal leaves
        // the receiver untouched; a server that sent its data without a preliminary reply has
        // it waiting at the receiver's passive port.
        FStorHeld = false;
        if (failed)
            FDone[other] = true;
        else
            SendHeldStor();
    }
    if (!FDone[other]) {
        PaneOf(other).FtpClient().SetTransferReplyExempt(false);
        // The other side's final reply must be in before either server gets a new command;
        // a refused side's partner would otherwise wait on its data connection for ever.
        if (failed)
            AbortSide(other);
        else
            FPartnerWait.start(FPartnerWaitMs);
        return;
    }
    FPartnerWait.stop();
    FRelayBound.stop();
    FileRelayDone();
}

void TTransfer::StartRelayBound() {
    const qint64 listed =
        FQueues.SourceFileQueue.isEmpty()
            ? 0
            : qMax<qint64>(0, ListedSizeValue(FListedSizes.value(FQueues.SourceFileQueue.front())));
    const qint64 perSize = FRelaySlowestRate > 0 ? listed * 1000 / FRelaySlowestRate : 0;
    FRelayBound.start(int(qMin<qint64>(FRelayBoundBaseMs + perSize, INT_MAX)));
}

void TTransfer::RelayBoundExpired() {
    if (FStep != Step::Relaying || FDone[0] || FDone[1])
        return;
    FFileFailed = true;
    FFailReason = QStringLiteral("neither server ended the copy within %1 s")
                      .arg(FRelayBound.interval() / 1000);
    for (int side = 0; side < 2; ++side) {
        if (FAwait[side] == Await::Transfer)
            AbortSide(side);
    }
    // A STOR held for the sender's first reply never went out: that side owes nothing.
    if (FStorHeld) {
        FStorHeld = false;
        FDone[SideOf(Target())] = true;
    }
}

void TTransfer::AbortSide(int side) {
    FPartnerWait.start(FPartnerWaitMs);
    if (FAborted[side])
        return;
    FAborted[side] = true;
    PaneOf(side).FtpClient().SendAbort();
}

void TTransfer::PartnerWaitExpired() {
    if (FStep != Step::Relaying)
        return;
    for (int side = 0; side < 2; ++side) {
        if (FDone[side] || FAborted[side])
            continue;
        if (!FFileFailed) {
            FFileFailed = true;
            FFailReason = QStringLiteral("no reply from the %1 server after the other's")
                              .arg(SideName(PaneOf(side)));
        }
        AbortSide(side);
    }
}

void TTransfer::FailFile(const QString& why) {
    FFileFailed = true;
    FFailReason = why;
    FDone[0] = FDone[1] = true;
    FileRelayDone();
}

void TTransfer::FileRelayDone() {
    if (!FDone[0] || !FDone[1])
        return;
    UndoRelayWay();
    if (SettleStoreName())
        return;
    if (!FFileFailed && StartSizeCheck())
        return;
    DropRelayedFile();
}

void TTransfer::DropRelayedFile() {
    const QString file = FQueues.SourceFileQueue.front();
    TakeFileOffQueue();
    if (FFileFailed) {
        ReportNotCopied(file, FFailReason);
    } else {
        ++FFilesCopied;
        FWindow.FileEnded(file, TWalkFileEnd::Copied, QString());
    }
    GoOnAfterFile();
}

// The file in front is done with, whatever its outcome.
void TTransfer::TakeFileOffQueue() {
    CountFinishedFile(FQueues.SourceFileQueue.front());
    FQueues.TargetFileQueue.removeFirst();
    FQueues.SourceFileQueue.removeFirst();
}

void TTransfer::ReportNotCopied(const QString& file, const QString& why) {
    FReport.FailedFiles.append(file);
    Source().AppendLogLine(QStringLiteral("Not copied: ") + file + QStringLiteral(" (") + why +
                           QLatin1Char(')'));
    FWindow.FileEnded(file, TWalkFileEnd::Failed, why);
}

void TTransfer::GoOnAfterFile() {
    if (FQueues.SourceFileQueue.isEmpty() && FQueues.SourceDirQueue.isEmpty()) {
        FinishTransfer();
        return;
    }
    // A side that failed because its server went away has the end of its session posted;
    // that end is taken before the next file starts.
    SetStep(Step::NextFile);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FStep == Step::NextFile)
                TransferNext();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- folders

bool TTransfer::DirectoryChanged(TWalkPane& pane) {
    const int side = SideOf(pane);
    if (FAwait[side] != Await::DirChanged)
        return false;
    FAwait[side] = Await::None;
    if (FRecovering && side == FRecoveringSide) {
        // The owner lists the pane as after any change of folder, which makes it idle.
        FRecovering = false;
        return false;
    }
    if (StopTook())
        return true;
    // A refused CWD leaves the server where it was: its listing would show the folder before,
    // and its entries would be queued again or stored into the wrong folder.
    const bool entered = pane.FtpClient().Success();
    if (FStep == Step::SourceCwd && IsSource(pane)) {
        if (!entered) {
            SkipFolder(QStringLiteral("the sending server refused to enter it"));
            TransferNext();
            return true;
        }
        SetStep(Step::SourceListing);
        FAwait[side] = Await::Listing;
        pane.Refresh();
        return true;
    }
    if (FStep == Step::TargetCwd && !IsSource(pane)) {
        if (!entered) {
            SkipFolder(QStringLiteral("the receiving server refused to enter ") +
                       FQueues.PendingTargetDir);
            TransferNext();
            return true;
        }
        SetStep(Step::TargetListing);
        FAwait[side] = Await::Listing;
        pane.Refresh();
        return true;
    }
    return false;
}

void TTransfer::ListingDone(TWalkPane& pane) {
    const int side = SideOf(pane);
    if (FAwait[side] != Await::Listing)
        return;
    FAwait[side] = Await::None;
    // A pane left behind by its partner's end is idle once this listing is shown.
    if (FRecovering && side == FRecoveringSide)
        FRecovering = false;
    else
        StopTook();
}

void TTransfer::SourceFolderListed(TransferDirection direction, int entryCount) {
    if (FStep != Step::SourceListing || direction != FDirection)
        return;
    if (entryCount == 0) {
        // An empty folder is not created on the receiver.
        FQueues.SourceDirQueue.removeFirst();
        FQueues.TargetDirQueue.removeFirst();
        TransferNext();
        return;
    }
    if (!SendGatedReady(Target()))
        return;
    SetStep(Step::TargetMkd);
    FAwait[SideOf(Target())] = Await::DirCreated;
    Receiver().MakeDirectory(FQueues.PendingTargetDir);
}

bool TTransfer::DirectoryCreated(TWalkPane& pane) {
    const int side = SideOf(pane);
    if (FAwait[side] != Await::DirCreated)
        return false;
    FAwait[side] = Await::None;
    if (FRecovering && side == FRecoveringSide) {
        Recover(side);
        return true;
    }
    if (StopTook())
        return true;
    if (FStep != Step::TargetMkd || IsSource(pane))
        return false;
    // Created or refused (it may exist): the folder is entered either way, so copying into an
    // existing tree merges into it.
    if (!SendGatedReady(pane))
        return true;
    SetStep(Step::TargetCwd);
    FAwait[side] = Await::DirChanged;
    Receiver().ChangeDirectory(FQueues.PendingTargetDir);
    return true;
}

void TTransfer::QueueListedFolder(TransferDirection direction) {
    if (FStep != Step::TargetListing || direction != FDirection)
        return;
    FQueues.SourceDirQueue.removeFirst();
    FQueues.TargetDirQueue.removeFirst();
    FListedSizes.clear();
    RememberTargetFiles();
    // After both listings the path boxes show the folders the servers report being in.
    const QString sourceFolder = EnsureTrailingSeparator(Source().ListedPath());
    const QString targetFolder = EnsureTrailingSeparator(Target().ListedPath());
    for (const TListedEntry& entry : Source().Entries())
        QueueEntry(entry, sourceFolder, targetFolder);
    TransferNext();
}

// ---------------------------------------------------------------- the end

void TTransfer::FinishTransfer() {
    // The last file's size check decides what the end reports.
    if (FOwedCheck.Active() && !FStopping) {
        SetStep(Step::OwedCheck);
        FFinishAfterCheck = true;
        return;
    }
    FFinishAfterCheck = false;
    const bool stopped = FStopping; // a stop has logged its own summary
    SetStep(Step::Idle);
    FStopping = false;
    FStopBound.stop();
    EndProbe();
    FLocal.FtpClient().SetTransferReplyExempt(false);
    FRemote.FtpClient().SetTransferReplyExempt(false);
    FAwait[0] = FAwait[1] = Await::None;
    FClock.stop();
    FPartnerWait.stop();
    FRelayBound.stop();
    FWindow.SetTitle(QString::fromLatin1(kApplicationTitle));
    FLocal.MarkIdle();
    FRemote.MarkIdle();
    // A stop or an early end can come between a file's set-up and its end.
    UndoRelayWay();
    UndoRestart();
    const QString bases[2] = {FQueues.LocalBasePath, FQueues.RemoteBasePath};
    for (int side = 0; side < 2; ++side) {
        TWalkPane& pane = PaneOf(side);
        TFtp& ftp = pane.FtpClient();
        if (!ftp.Connected() || ftp.Busy())
            continue;
        if (IsSafeCommandArgument(bases[side]))
            ftp.ChangeDirectory(bases[side]);
        else
            pane.Refresh();
    }
    if (!stopped)
        Source().ReportDone(TransferDoneLine(FFilesCopied, int(FReport.FailedFiles.size()),
                                             int(FReport.SkippedFolders.size()) +
                                                 int(FReport.RefusedNames.size())));
    ReportEnd();
}

// The message is shown from the event loop, not from inside the engine event that ended the
// transfer: a modal box runs its own loop, and the engine's handler should have returned.
void TTransfer::ReportEnd() {
    const QString text = TransferReportText(FReport);
    if (text.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this, [this, text] { FWindow.ShowMessage(text); }, Qt::QueuedConnection);
}

void TTransfer::PaneSessionEnded(TWalkPane& pane) {
    FPassiveMemory.clear();
    const int dead = SideOf(pane);
    const int survivor = 1 - dead;
    if (!Running()) {
        if (FRecovering && dead == FRecoveringSide)
            FRecovering = false;
        return;
    }
    const bool relaying = FStep == Step::SenderType || FStep == Step::ReceiverType ||
                          FStep == Step::BothTypes || FStep == Step::Pasv || FStep == Step::Port ||
                          FStep == Step::Relaying || FStep == Step::Verifying ||
                          FStep == Step::Restart || FStep == Step::Renaming;
    if (FStopping) {
        // The queues were emptied by the stop; its summary says what was left. The file in
        // flight is whole only if the receiver's STOR ended well before; a file whose size
        // check was still owed had been relayed on both servers, as one being checked counts.
        CountOwedCheckCopied();
        FStopFileWhole = FStopFileWhole || ReceiverStoredWhole();
        LogStopSummary();
        NoteSessionEndDuringStop(pane);
        // The bound goes on: the other pane's owed reply is awaited no longer than that.
    } else {
        LoseOwedCheck(QStringLiteral("the %1 server's session ended before its size was checked")
                          .arg(SideName(pane)));
        const bool inFlight = relaying && !FQueues.SourceFileQueue.isEmpty() && !HashLostWith(pane);
        if (inFlight) {
            FReport.FailedFiles.append(FQueues.SourceFileQueue.front());
            FWindow.FileEnded(FQueues.SourceFileQueue.front(), TWalkFileEnd::Failed,
                              QStringLiteral("the %1 server's session ended").arg(SideName(pane)));
        }
        if (inFlight && FStep == Step::Relaying && FStorSent && !FStored)
            FReport.PartialFiles.append(FStorPath);
        const int filesLeft = int(FQueues.SourceFileQueue.size()) - (inFlight ? 1 : 0);
        const int foldersLeft = int(FQueues.SourceDirQueue.size());
        FReport.EndedEarly = QStringLiteral("The transfer ended: the %1 server's session ended "
                                            "with %2 more files and %3 folders queued.")
                                 .arg(SideName(pane))
                                 .arg(filesLeft)
                                 .arg(foldersLeft);
    }
    Source().AppendLogLine(
        QStringLiteral("Transfer ended: the %1 server's session ended").arg(SideName(pane)));
    const bool survivorOwes = FAwait[survivor] != Await::None;
    const bool survivorTransfers = FAwait[survivor] == Await::Transfer;
    SetStep(Step::Idle);
    FStopping = false;
    FAwait[dead] = Await::None;
    EndProbe();
    PaneOf(survivor).FtpClient().SetTransferReplyExempt(false);
    FClock.stop();
    FPartnerWait.stop();
    FRelayBound.stop();
    FWindow.SetTitle(QString::fromLatin1(kApplicationTitle));
    TWalkPane& other = PaneOf(survivor);
    if (IsSource(other))
        other.SetActivity(paIdle);
    if (survivorOwes) {
        // Its reply comes first; then it goes back to its folder (see Recover).
        FRecovering = true;
        FRecoveringSide = survivor;
        if (survivorTransfers)
            other.FtpClient().SendAbort();
    } else {
        Recover(survivor);
    }
    ReportEnd();
}

void TTransfer::Recover(int side) {
    FRecovering = false;
    TWalkPane& pane = PaneOf(side);
    TFtp& ftp = pane.FtpClient();
    const QString base = side == 0 ? FQueues.LocalBasePath : FQueues.RemoteBasePath;
    FStopBound.stop();
    UndoRelayWay();
    UndoRestart();
    if (ftp.Connected() && !ftp.Busy() && IsSafeCommandArgument(base))
        ftp.ChangeDirectory(base); // its listing makes the pane idle
    else if (ftp.Connected())
        pane.MarkIdle();
}

void TTransfer::TransferTimerTimer() {
    ++FTransferSeconds;
    FWindow.ShowClock(ClockText(FTransferSeconds));
    PollProgress();
}
