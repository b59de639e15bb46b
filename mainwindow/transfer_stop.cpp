#include "mainwindow/transfer_stop.h"

#include "engine/ftp.h"
#include "mainwindow/transfer.h"

namespace {

QString Counted(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

QString StopSummaryText(int filesCopied, int filesLeft, int foldersLeft, const QString& cutFile) {
    QString text =
        QStringLiteral("Transfer stopped: %1 copied; %2 and %3 not started")
            .arg(Counted(filesCopied, "file", "files"), Counted(filesLeft, "file", "files"),
                 Counted(foldersLeft, "folder", "folders"));
    if (!cutFile.isEmpty())
        text += QStringLiteral("; cut short: ") + cutFile;
    return text;
}

bool TTransfer::Stop() {
    if (!Running() || FStopping || FStep == Step::SessionLost)
        return false;
    FStopping = true;
    FPartnerWait.stop();
    FRelayBound.stop();
    FStopBound.start(FStopBoundMs);
    // A file before its STOR is not started (a STOR held back for the sender's first reply is
    // not sent after Stop); one whose relay has ended on both servers (its checks or its
    // rename under way) is on the receiver.
    QStringList& files = FQueues.SourceFileQueue;
    const bool relayed = FStep == Step::Verifying || FStep == Step::Renaming;
    const bool inFlight = !files.isEmpty() && ((FStep == Step::Relaying && FStorSent) || relayed);
    FStopFile = inFlight ? files.front() : QString();
    FStopFinalName = files.isEmpty() ? QString() : FQueues.TargetFileQueue.front();
    FStopTarget = inFlight ? FStorName : QString();
    FStopFileWhole = FStep == Step::Verifying || (FStep == Step::Renaming && !FFileFailed);
    FStopSizeAsked = false;
    FStopSettled = FStep != Step::Relaying; // the walk's own rename, if any, is under way
    FStopHeldFile =
        !files.isEmpty() && FStep == Step::Relaying && FStorHeld ? files.front() : QString();
    FStopFilesLeft = int(files.size()) - (inFlight ? 1 : 0);
    // A folder being entered counts as not started: its files were not queued yet.
    FStopFoldersLeft = int(FQueues.SourceDirQueue.size());
    FQueues.ClearQueues();
    // A sender whose receiver's STOR is held is aborted with it, once it has agreed
    // (SendStorDuringStop); an ABOR now would hide its agreement from the walk.
    for (int side = 0; side < 2; ++side) {
        if (!FStopHeldFile.isEmpty() && side == SideOf(Source()))
            continue;
        AbortForStop(side);
    }
    ContinueStop();
    return true;
}

// Called by every handler of a reply the walk was owed, once that reply is in.
bool TTransfer::StopTook() {
    if (!FStopping)
        return false;
    ContinueStop();
    return true;
}

void TTransfer::ContinueStop() {
    if (FAwait[0] != Await::None || FAwait[1] != Await::None)
        return;
    if (FOwedCheck.Active()) {
        // Nothing else may start meanwhile: a next file already posted stays where it is.
        SetStep(Step::OwedCheck);
        return;
    }
    if (AskStopSize() || SettleStopStoreName())
        return;
    EndStop();
}

// The sender agreed to send a file whose STOR was held: it is already connecting to the
// receiver's passive port, and some senders then answer nothing, ABOR included, until the
// receiver takes the connection. The STOR goes out, under a name of its own where the receiver
// holds a file of that name, and is aborted at once; the file is in flight from here on.
void TTransfer::SendStorDuringStop() {
    FStopFile = FStopHeldFile;
    FStopHeldFile.clear();
    --FStopFilesLeft;
    FStorName = StoreName(FStopFinalName);
    FStopTarget = FStorName;
    FStopSettled = false;
    SendHeldStor();
    AbortForStop(SideOf(Target()));
    AbortForStop(SideOf(Source()));
}

void TTransfer::AbortForStop(int side) {
    if (FAwait[side] != Await::Transfer || FDone[side] || FAborted[side])
        return;
    FAborted[side] = true;
    PaneOf(side).FtpClient().SendAbort();
}

// A file stored under a temporary name: whole, it gets its own name; otherwise the temporary
// file goes, and the receiver keeps what it held under that name.
bool TTransfer::SettleStopStoreName() {
    if (FStopFile.isEmpty() || FStopSettled || FStopTarget == FStopFinalName)
        return false;
    FStopSettled = true;
    if (!Receiver().Connected() || Receiver().Busy())
        return false;
    TWalkPane& target = Target();
    if (FStopFileWhole) {
        FAwait[SideOf(target)] = Await::Rename;
        Receiver().RenameFile(FStopTarget, FStopFinalName);
    } else {
        FAwait[SideOf(target)] = Await::Delete;
        Receiver().DeleteFile(FStopTarget);
    }
    return true;
}

// The receiver's STOR of the file in flight ended well before any ABOR reached it: the file is
// whole. Once it was aborted, its replies cannot tell: the sender's close may have ended it
// with a "226" and part of the file, or the transfer's own "226" may have overtaken the ABOR.
// The receiver's SIZE against the listed size decides, for a binary file; without it the file
// counts as cut short.
bool TTransfer::AskStopSize() {
    if (FStopFile.isEmpty() || FStopFileWhole || FStopSizeAsked || FStopSettled)
        return false;
    if (ReceiverStoredWhole()) {
        FStopFileWhole = true;
        return false;
    }
    FStopSizeAsked = true;
    if (ListedSizeValue(FListedSizes.value(FStopFile)) < 0 || !IsBinary(FStopFile) ||
        !Receiver().Connected() || !IsSafeCommandArgument(FStopTarget))
        return false;
    FAwait[SideOf(Target())] = Await::Size;
    Receiver().SendSize(FStopTarget);
    return true;
}

bool TTransfer::ReceiverStoredWhole() const {
    const int receiving = FDirection == TransferDirection::LocalToRemote ? 1 : 0;
    return FSideEnd[receiving] == SideEnd::Completed && !FAborted[receiving];
}

void TTransfer::EndStop() {
    FStopBound.stop();
    LogStopSummary();
    for (TWalkPane* pane : {&FLocal, &FRemote}) {
        if (!pane->FtpClient().Connected())
            NoteSessionEndDuringStop(*pane);
    }
    FinishTransfer();
    // In sight until the pane's next action: the listings of the way back would otherwise
    // replace it with "Idle".
    Source().HoldStatusText(FStopSummary);
}

// Once what became of the file in flight is known.
void TTransfer::LogStopSummary() {
    const bool cut = !FStopFile.isEmpty() && !FStopFileWhole;
    if (!FStopFile.isEmpty() && FStopFileWhole)
        ++FFilesCopied;
    if (!FStopFile.isEmpty())
        FWindow.FileEnded(FStopFile, cut ? TWalkFileEnd::CutShort : TWalkFileEnd::Copied,
                          cut ? QStringLiteral("stopped") : QString());
    FStopSummary = StopSummaryText(FFilesCopied, FStopFilesLeft, FStopFoldersLeft,
                                   cut ? FStopFile : QString());
    Source().AppendReportLine(FStopSummary);
    FStopFile.clear();
}

void TTransfer::NoteSessionEndDuringStop(const TWalkPane& pane) {
    FReport.EndedEarly = QStringLiteral("The transfer was stopped; the %1 server's session ended "
                                        "during the stop.")
                             .arg(SideName(pane));
}

// The replies still owed are not coming in time: the sessions that owe them are dropped, the
// stop ends with what is known, and their panes show themselves not connected. A pane whose
// partner's session ended during the stop, still waiting for its own reply, is dropped too.
void TTransfer::StopBoundExpired() {
    if (!FStopping) {
        if (!FRecovering)
            return;
        FRecovering = false;
        DropSession(FRecoveringSide);
        ShowDropped(FRecoveringSide);
        return;
    }
    QList<int> dropped;
    for (int side = 0; side < 2; ++side) {
        if (FAwait[side] == Await::None && !FOwedCheck.Owed[side])
            continue;
        FAwait[side] = Await::None;
        dropped.append(side);
        DropSession(side);
    }
    // A file whose size check was owed had been relayed on both servers, as one being checked
    // when the stop came counts.
    CountOwedCheckCopied();
    FStopSizeAsked = true; // nothing more is asked
    EndStop();
    for (const int side : dropped)
        ShowDropped(side);
}

void TTransfer::ShowDropped(int side) {
    TWalkPane& pane = PaneOf(side);
    pane.ShowStatus(psNotConnected);
    pane.ResetSession();
}

void TTransfer::DropSession(int side) {
    TWalkPane& pane = PaneOf(side);
    pane.AppendLogLine(QStringLiteral("Stop: no reply from the %1 server within %2 s; its session "
                                      "is ended")
                           .arg(SideName(pane), QString::number(FStopBoundMs / 1000.0, 'g', 3)));
    pane.FtpClient().Disconnect();
}

// A REST taken for a resumed file whose STOR and RETR never went out would make the server's
// next transfer start at that offset.
void TTransfer::UndoRestart() {
    if (!FRestPending)
        return;
    FRestPending = false;
    for (TWalkPane* pane : {&FLocal, &FRemote}) {
        if (pane->FtpClient().Connected())
            pane->FtpClient().SendRest(0);
    }
}
