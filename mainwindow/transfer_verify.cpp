#include "mainwindow/transfer_verify.h"

#include "engine/ftp.h"
#include "mainwindow/transfer.h"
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
    if (!options.VerifySize && !options.ShowProgress)
        return false;
    bool asked = false;
    for (TWalkPane* pane : {&Source(), &Target()}) {
        if (pane->FtpClient().FeaturesKnown())
            continue;
        FStep = Step::Features;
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
        return false;
    FStep = Step::Verifying;
    FSize[0] = FSize[1] = -1;
    FAwait[SideOf(Target())] = Await::Size;
    Receiver().SendSize(FQueues.TargetFileQueue.front());
    if (FSizeCheck == TSizeCheck::BothServers) {
        FAwait[SideOf(Source())] = Await::Size;
        Sender().SendSize(file);
    }
    return true;
}

void TTransfer::FileSize(TWalkPane& pane, qint64 size) {
    if (!TakeAwaited(pane, Await::Size))
        return;
    const int side = SideOf(pane);
    FSize[side] = size;
    if (FStep != Step::Verifying || FAwait[1 - side] != Await::None)
        return;
    const qint64 sent =
        FSizeCheck == TSizeCheck::BothServers ? FSize[SideOf(Source())] : FListedSize;
    const QString reason = SizeMismatchReason(sent, FSize[SideOf(Target())]);
    if (!reason.isEmpty()) {
        FFileFailed = true;
        FFailReason = reason;
    }
    DropRelayedFile();
}
