// The piped copy's end: success, failure and abort, each raised once from the event loop.

#include "transfers/piped_copy.h"

#include "transfers/piped_check.h"

#include <QTimerEvent>

void TPipedCopy::Abort() {
    if (!FRunning)
        return;
    Fail(QStringLiteral("Copy stopped"), QString());
}

// A server that refused gave its reply; a lost or stalled connection none. Whatever runs is
// aborted (ABOR where a RETR or STOR waits), and the failure waits for the replies owed.
void TPipedCopy::Fail(const QString& why, const QString& serverReply, bool permanent) {
    if (!FRunning || FEnding)
        return;
    FEnding = true;
    StopTimer(FStallTimer);
    FFailText = serverReply.isEmpty() ? why : why + QStringLiteral(": ") + serverReply;
    FFailTransient = !permanent && PipedFailureIsTransient(serverReply);
    if (OnLog)
        OnLog(this, QStringLiteral("copy: ") + FFailText);
    for (Side* side : {&FSource, &FTarget}) {
        const bool awaited = side->Ftp && side->Ftp->Connected() && side->Ftp->TransferAwaited();
        SetStep(*side, Step::Abort);
        if (awaited) {
            side->AbortOwed = true;
            side->Ftp->SendAbort();
        }
        // After ABOR: the server ends the transfer when its data connection goes.
        if (side->Data)
            side->Data->Disconnect();
    }
    if (FSource.AbortOwed || FTarget.AbortOwed)
        FAbortTimer = startTimer(qMax(1, FAbortWaitMs));
    FinishAbort();
}

void TPipedCopy::FinishAbort() {
    if (FSource.AbortOwed || FTarget.AbortOwed)
        return;
    StopTimer(FAbortTimer);
    const QString text = FFailText;
    const bool transient = FFailTransient;
    Raise([this, text, transient] {
        if (OnFailed)
            OnFailed(this, text, transient);
    });
}

void TPipedCopy::Succeed(bool sizeChecked) {
    FEnding = true;
    StopTimer(FStallTimer);
    const QString reply = FTarget.Reply;
    if (OnLog)
        OnLog(this, QStringLiteral("copy: %1 bytes copied through this computer").arg(FRead));
    Raise([this, sizeChecked, reply] {
        if (OnDone)
            OnDone(this, sizeChecked, reply);
    });
}

// The sessions end from the event loop, never inside one of their own handlers; the owner's
// event comes last, with nothing of the copy on the stack.
void TPipedCopy::Raise(std::function<void()> event) {
    const quint32 run = FRun;
    QMetaObject::invokeMethod(
        this,
        [this, run, event] {
            if (run != FRun || !FRunning)
                return;
            DropSessions();
            FRunning = false;
            FEnding = false;
            event();
        },
        Qt::QueuedConnection);
}

void TPipedCopy::DropSessions() {
    for (Side* side : {&FSource, &FTarget}) {
        if (side->Data)
            side->Data->Disconnect();
        if (side->Ftp) {
            side->Ftp->OnFtpQuit = nullptr;
            side->Ftp->OnPasvError = nullptr;
            side->Ftp->Disconnect();
        }
        SetStep(*side, Step::Idle);
    }
    StopTimer(FStallTimer);
    StopTimer(FAbortTimer);
}

void TPipedCopy::timerEvent(QTimerEvent* e) {
    const int id = e->timerId();
    if (id == FStallTimer && id != 0) {
        StopTimer(FStallTimer);
        Fail(StallText(), QString());
    } else if (id == FAbortTimer && id != 0) {
        StopTimer(FAbortTimer);
        if (OnLog)
            OnLog(this, QStringLiteral("copy: the replies to ABOR did not all come: sessions "
                                       "dropped"));
        FSource.AbortOwed = FTarget.AbortOwed = false;
        FinishAbort();
    } else {
        QObject::timerEvent(e);
    }
}

// Who the copy waited for: a data connection not open yet, a full buffer the target does not
// take, or an empty one the source does not fill.
QString TPipedCopy::StallText() const {
    const QString seconds = QString::number(FStallMs / 1000.0, 'g', 4);
    if (!FSource.DataReady)
        return QStringLiteral("The source's data connection did not open in %1 s").arg(seconds);
    if (FTarget.CurrentStep == Step::Transfer && !FTarget.DataReady)
        return QStringLiteral("The target's data connection did not open in %1 s").arg(seconds);
    if (FSourcePaused)
        return QStringLiteral("The target took no data for %1 s").arg(seconds);
    return QStringLiteral("The source sent no data for %1 s").arg(seconds);
}
