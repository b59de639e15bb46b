#include "mainwindow/transfer_verify.h"

#include "engine/ftp.h"
#include "mainwindow/transfer.h"
#include "mainwindow/transfer_hash.h"
#include "sites/settings.h"

TSizeCheck PlanSizeCheck(bool enabled, bool binary, bool senderHasSize, bool receiverHasSize,
                         qint64 listedSize) {
    if (!enabled || !binary || !receiverHasSize)
        return TSizeCheck::None;
    if (senderHasSize)
        return TSizeCheck::BothServers;
    return listedSize >= 0 ? TSizeCheck::ReceiverAgainstListing : TSizeCheck::None;
}

QString SizeMismatchReason(qint64 senderSize, qint64 receiverSize) {
    if (senderSize < 0)
        return QStringLiteral("the sending server did not report its size");
    if (receiverSize < 0)
        return QStringLiteral("the receiving server did not report its size");
    if (senderSize == receiverSize)
        return QString();
    return QStringLiteral("%1 bytes on the receiving server, %2 on the sending server")
        .arg(receiverSize)
        .arg(senderSize);
}

qint64 ListedSizeValue(const QString& listed) {
    bool ok = false;
    const qint64 size = listed.toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

// ---------------------------------------------------------------- the walk's side

bool TTransfer::AskFeatures() {
    const TTransferOptions& options = FWindow.CurrentSettings().Transfer;
    if (!options.VerifySize && !options.ShowProgress && !options.VerifyHash)
        return false;
    bool asked = false;
    for (TWalkPane* pane : {&Source(), &Target()}) {
        if (pane->FtpClient().FeaturesKnown())
            continue;
        SetStep(Step::Features);
        FAwait[SideOf(*pane)] = Await::Features;
        pane->FtpClient().SendFeat();
        asked = true;
    }
    return asked;
}

void TTransfer::FeaturesListed(TWalkPane& pane) {
    if (!TakeAwaited(pane, Await::Features))
        return;
    const int side = SideOf(pane);
    if (FStep == Step::Features && FAwait[1 - side] == Await::None)
        TransferNext();
}

bool TTransfer::StartSizeCheck() {
    const QString file = FQueues.SourceFileQueue.front();
    FListedSize = ListedSizeValue(FListedSizes.value(file));
    FSizeCheck = PlanSizeCheck(FWindow.CurrentSettings().Transfer.VerifySize, IsBinary(file),
                               Sender().HasFeature(QStringLiteral("SIZE")),
                               Receiver().HasFeature(QStringLiteral("SIZE")), FListedSize);
    if (FSizeCheck == TSizeCheck::None)
        return StartHashCheck();
    if (CanOweSizeCheck()) {
        OweSizeCheck();
        return true;
    }
    SetStep(Step::Verifying);
    FSize[0] = FSize[1] = -1;
    FAwait[SideOf(Target())] = Await::Size;
    Receiver().SendSize(FQueues.TargetFileQueue.front());
    if (FSizeCheck == TSizeCheck::BothServers) {
        FAwait[SideOf(Source())] = Await::Size;
        Sender().SendSize(file);
    }
    return true;
}

// The size check's round trip overlaps the next file's first command when the next file of
// this folder follows (a hash check waits for the sizes, so it keeps them in series).
bool TTransfer::CanOweSizeCheck() const {
    const TTransferOptions& options = FWindow.CurrentSettings().Transfer;
    return options.FewerRoundTrips && !options.VerifyHash && !FOwedCheck.Active() && !FStopping &&
           FQueues.SourceFileQueue.size() > 1;
}

// The SIZE goes out and the next file starts; the replies come in order, the receiver's
// before that of the next file's first command, and settle the file then.
void TTransfer::OweSizeCheck() {
    FOwedCheck = TOwedCheck();
    FOwedCheck.File = FQueues.SourceFileQueue.front();
    FOwedCheck.Kind = FSizeCheck;
    FOwedCheck.Listed = FListedSize;
    FOwedCheck.Owed[SideOf(Target())] = true;
    Receiver().SendSize(FQueues.TargetFileQueue.front(), true);
    if (FSizeCheck == TSizeCheck::BothServers) {
        FOwedCheck.Owed[SideOf(Source())] = true;
        Sender().SendSize(FOwedCheck.File);
    }
    TakeFileOffQueue();
    GoOnAfterFile();
}

void TTransfer::TakeOwedSize(int side, qint64 size) {
    FOwedCheck.Owed[side] = false;
    FOwedCheck.Size[side] = size;
    if (FOwedCheck.Active())
        return;
    const qint64 sent = FOwedCheck.Kind == TSizeCheck::BothServers
                            ? FOwedCheck.Size[SideOf(Source())]
                            : FOwedCheck.Listed;
    SettleOwedCheck(SizeMismatchReason(sent, FOwedCheck.Size[SideOf(Target())]));
}

void TTransfer::SettleOwedCheck(const QString& failure) {
    const QString file = FOwedCheck.File;
    FOwedCheck = TOwedCheck();
    if (failure.isEmpty()) {
        ++FFilesCopied;
        FWindow.FileEnded(file, TWalkFileEnd::Copied, QString());
    } else {
        ReportNotCopied(file, failure);
    }
    if (FStopping)
        ContinueStop();
    else if (FFinishAfterCheck)
        FinishTransfer();
}

// A session ended before the owed sizes were in: the file is not known to be whole.
void TTransfer::LoseOwedCheck(const QString& why) {
    if (FOwedCheck.Active()) {
        FReport.FailedFiles.append(FOwedCheck.File);
        FWindow.FileEnded(FOwedCheck.File, TWalkFileEnd::Failed, why);
    }
    FOwedCheck = TOwedCheck();
}

// A stop took the file as relayed on both servers, as one whose check was under way.
void TTransfer::CountOwedCheckCopied() {
    if (FOwedCheck.Active()) {
        ++FFilesCopied;
        FWindow.FileEnded(FOwedCheck.File, TWalkFileEnd::Copied, QString());
    }
    FOwedCheck = TOwedCheck();
}

void TTransfer::FileSize(TWalkPane& pane, qint64 size) {
    const int side = SideOf(pane);
    // Replies come in order: one a check still owes comes before any asked for later.
    if (FOwedCheck.Owed[side]) {
        TakeOwedSize(side, size);
        return;
    }
    if (FStopSizeAsked && FAwait[side] == Await::Size)
        FStopFileWhole = size >= 0 && size == ListedSizeValue(FListedSizes.value(FStopFile));
    if (!TakeAwaited(pane, Await::Size))
        return;
    FSize[side] = size;
    if (FStep != Step::Verifying || FAwait[1 - side] != Await::None)
        return;
    const qint64 sent =
        FSizeCheck == TSizeCheck::BothServers ? FSize[SideOf(Source())] : FListedSize;
    const QString reason = SizeMismatchReason(sent, FSize[SideOf(Target())]);
    if (!reason.isEmpty()) {
        FFileFailed = true;
        FFailReason = reason;
    } else if (StartHashCheck()) {
        return;
    }
    DropRelayedFile();
}

// Both servers read the whole file to answer, so this is a preference of its own; an ASCII
// file's bytes differ with its line ends, so only binary files are compared.
bool TTransfer::StartHashCheck() {
    const QString file = FQueues.SourceFileQueue.front();
    if (!FWindow.CurrentSettings().Transfer.VerifyHash || !IsBinary(file))
        return false;
    FHashCommand = ChooseHashCommand(Sender().Features(), Receiver().Features());
    if (FHashCommand.isEmpty())
        return false;
    SetStep(Step::Verifying);
    FHashReply[0].clear();
    FHashReply[1].clear();
    FAwait[0] = FAwait[1] = Await::Hash;
    qint64 bytes = FListedSize;
    if (FSizeCheck != TSizeCheck::None)
        bytes = qMax(bytes, qMax(FSize[0], FSize[1]));
    const int bound = HashReplyTimeoutMs(bytes, FHashReplyBaseMs, FHashReplyPerGiBMs);
    Receiver().SendHash(FHashCommand, FQueues.TargetFileQueue.front(), bound);
    Sender().SendHash(FHashCommand, file, bound);
    return true;
}

// The session of `pane` ended while its hash reply was owed: the file was relayed and its
// sizes agreed, so it counts as copied and not compared. False when no hash was owed.
bool TTransfer::HashLostWith(TWalkPane& pane) {
    if (FStep != Step::Verifying || FAwait[SideOf(pane)] != Await::Hash)
        return false;
    const QString file = FQueues.SourceFileQueue.front();
    Source().AppendLogLine(
        QStringLiteral("Hash not compared: %1 (the %2 server's session ended before it answered "
                       "%3)")
            .arg(file, SideName(pane), FHashCommand));
    CountFinishedFile(file);
    ++FFilesCopied;
    FWindow.FileEnded(file, TWalkFileEnd::Copied, QString());
    FQueues.SourceFileQueue.removeFirst();
    FQueues.TargetFileQueue.removeFirst();
    return true;
}

void TTransfer::HashDone(TWalkPane& pane) {
    const int side = SideOf(pane);
    const QString reply = pane.FtpClient().LastReply();
    if (!TakeAwaited(pane, Await::Hash))
        return;
    FHashReply[side] = reply;
    if (FStep == Step::Verifying && FAwait[1 - side] == Await::None)
        CompareHashes();
}

// A refused hash command leaves the file as its sizes judged it; differing hashes fail it.
void TTransfer::CompareHashes() {
    const QString file = FQueues.SourceFileQueue.front();
    const int sending = SideOf(Source());
    const int receiving = SideOf(Target());
    const QString sent = DigestFromReply(FHashCommand, FHashReply[sending]);
    const QString received = DigestFromReply(FHashCommand, FHashReply[receiving]);
    if (sent.isEmpty() || received.isEmpty()) {
        TWalkPane& refusing = sent.isEmpty() ? Source() : Target();
        Source().AppendLogLine(QStringLiteral("Hash not compared: %1 (the %2 server answered %3 "
                                              "with \"%4\")")
                                   .arg(file, SideName(refusing), FHashCommand,
                                        FHashReply[SideOf(refusing)].trimmed().left(120)));
    } else if (sent != received) {
        FFileFailed = true;
        FFailReason = QStringLiteral("%1 %2 on the receiving server, %3 on the sending server")
                          .arg(FHashCommand, received, sent);
    } else {
        Source().AppendLogLine(
            QStringLiteral("Hashes agree: %1 (%2 %3)").arg(file, FHashCommand, sent));
    }
    DropRelayedFile();
}

qint64 TTransfer::ListedSizeOf(const QString& name) const {
    return ListedSizeValue(FListedSizes.value(name));
}
