// The piped copy's two data connections and the pump between them: the source is read while
// the buffer has room, the target written while it takes bytes; a full buffer stops the reads
// until the target has taken half of it.

#include "transfers/piped_copy.h"

#include <cstring>

namespace {

// Bytes one read asks for; the buffer is read into directly.
constexpr int kReadChunk = 256 * 1024;
// Reads of the source per notification before the event loop gets a turn.
constexpr int kReadsPerNotification = 16;

} // namespace

// The data connection goes where the control connection goes, as a listing's does; the
// command follows at once (REST first for a resume), as the server only waits for it after
// the connection.
void TPipedCopy::ConnectData(Side& side, quint16 port) {
    TStarSocket& data = *side.Data;
    Side* s = &side;
    data.OnConnect = [this, s](QObject*) { DataConnected(*s); };
    data.OnTlsDone = [this, s](QObject*) { DataTlsDone(*s); };
    if (side.IsSource) {
        data.OnRead = [this](QObject*) { SourceRead(); };
        data.OnClose = [this](QObject*) { SourceClosed(); };
    } else {
        data.OnWrite = [this](QObject*) { TargetWritable(); };
        data.OnRead = [this](QObject*) { TargetRead(); };
        data.OnClose = [this](QObject*) { TargetClosed(); };
    }
    data.SetAddress(side.Ftp->DataAddress());
    data.SetPort(port);
    data.CreateSocket();
    if (data.LastError == SocketError::None)
        data.StartConnect();
    if (data.LastError != SocketError::None) {
        Fail(QStringLiteral("Data connection to %1:%2 failed")
                 .arg(side.Ftp->DataAddress())
                 .arg(port),
             QString());
        return;
    }
    RestartStallWatch();
    if (FOffset > 0) {
        SetStep(side, Step::Rest);
        side.Ftp->SendRest(FOffset);
    } else {
        SendTransfer(side);
    }
}

void TPipedCopy::DataConnected(Side& side) {
    TStarSocket& data = *side.Data;
    data.OnConnect = nullptr;
    if (data.LastError != SocketError::None) {
        DataFailed(side, QStringLiteral("The %1 server's data connection failed (error %2)")
                             .arg(QString::fromLatin1(side.Name))
                             .arg(data.LastError));
        return;
    }
    RestartStallWatch();
    if (side.Ftp->DataProtected()) {
        side.Ftp->StartDataTls(data);
        return;
    }
    side.DataReady = true;
    if (side.IsSource)
        StartTarget();
    else
        PumpToTarget();
}

void TPipedCopy::DataTlsDone(Side& side) {
    if (const QString problem = side.Ftp->DataCertificateProblem(*side.Data); !problem.isEmpty()) {
        DataFailed(side, QString::fromLatin1(side.Name) + QStringLiteral(": ") + problem);
        return;
    }
    RestartStallWatch();
    side.DataReady = true;
    if (side.IsSource)
        StartTarget();
    else
        PumpToTarget();
}

void TPipedCopy::SourceRead() {
    if (FEnding)
        return;
    TStarSocket& data = *FSource.Data;
    for (int i = 0; i < kReadsPerNotification; ++i) {
        if (FTail == FBuffer.size() && FHead > 0) {
            // Room only at the front: what is left moves there.
            std::memmove(FBuffer.data(), FBuffer.data() + FHead, FTail - FHead);
            FTail -= FHead;
            FHead = 0;
        }
        const size_t room = FBuffer.size() - FTail;
        if (room == 0)
            break;
        const int n =
            data.ReceiveBuffer(FBuffer.data() + FTail, int(qMin<size_t>(room, kReadChunk)));
        if (data.LastError != SocketError::None) {
            DataFailed(FSource, QStringLiteral(
                                    "The source's data connection failed (error %1) after %2 bytes")
                                    .arg(data.LastError)
                                    .arg(FRead));
            return;
        }
        if (n <= 0)
            break;
        FTail += size_t(n);
        FRead += n;
        FPeakBuffered = qMax<qint64>(FPeakBuffered, Buffered());
    }
    // A source that goes on past the size it announced is not followed to the end: the
    // target would fill with what is not the file.
    if (FSourceSize >= 0 && FOffset + FRead > FSourceSize) {
        Fail(QStringLiteral("The source sent more than the %1 bytes its SIZE announced")
                 .arg(FSourceSize),
             QString());
        return;
    }
    RestartStallWatch();
    PumpToTarget();
    if (FRunning && FTail == FBuffer.size() && FHead == 0)
        PauseSource();
}

// The source closed its data connection: the file's end, unless it came as a reset. What TLS
// still holds is read first.
void TPipedCopy::SourceClosed() {
    TStarSocket& data = *FSource.Data;
    if (data.LastError != SocketError::None) {
        DataFailed(
            FSource,
            QStringLiteral("The source's data connection was reset after %1 bytes").arg(FRead));
        return;
    }
    if (FSource.Ftp->DataProtected() && !data.TlsEstablished()) {
        DataFailed(
            FSource,
            QStringLiteral("The source's data connection closed before its TLS handshake ended"));
        return;
    }
    for (;;) {
        if (FTail == FBuffer.size()) {
            // The last TLS record may not fit the full buffer: it grows by one record at most.
            FBuffer.resize(FBuffer.size() + kReadChunk);
        }
        const int n = data.ReceiveBuffer(FBuffer.data() + FTail, int(FBuffer.size() - FTail));
        if (n <= 0 || data.LastError != SocketError::None)
            break;
        FTail += size_t(n);
        FRead += n;
    }
    data.Disconnect();
    FSource.DataEnded = true;
    FSource.Ftp->SetTransferReplyExempt(false);
    if (FSource.CurrentStep == Step::Transfer)
        SetStep(FSource, Step::Finish);
    PumpToTarget();
    CheckFinished();
}

void TPipedCopy::PauseSource() {
    if (FSourcePaused)
        return;
    FSourcePaused = true;
    // A read notification without a handler leaves the socket unwatched until resumed.
    FSource.Data->OnRead = nullptr;
}

void TPipedCopy::ResumeSource() {
    if (!FSourcePaused)
        return;
    FSourcePaused = false;
    FSource.Data->OnRead = [this](QObject*) { SourceRead(); };
    FSource.Data->ResumeNotifications();
    // Bytes TLS decrypted already come with no readiness of the socket.
    if (FSource.Data->Tls() != nullptr)
        SourceRead();
}

void TPipedCopy::TargetWritable() {
    PumpToTarget();
}

void TPipedCopy::PumpToTarget() {
    if (!FRunning || FEnding || !FTarget.DataReady || !FTarget.TransferStarted || FTarget.DataEnded)
        return;
    TStarSocket& data = *FTarget.Data;
    bool moved = false;
    while (FHead < FTail) {
        const int n = data.SendBuffer(FBuffer.data() + FHead, int(FTail - FHead));
        if (data.LastError != SocketError::None) {
            Fail(QStringLiteral("The target's data connection failed (error %1) after %2 bytes")
                     .arg(data.LastError)
                     .arg(FWritten),
                 QString());
            return;
        }
        if (n <= 0) {
            data.WatchWritable();
            break;
        }
        FHead += size_t(n);
        FWritten += n;
        moved = true;
    }
    if (FHead == FTail)
        FHead = FTail = 0;
    if (moved) {
        RestartStallWatch();
        NoteProgress(false);
    }
    if (FSourcePaused && size_t(Buffered()) <= FBuffer.size() / 2)
        ResumeSource();
    if (FEnding)
        return;
    if (FHead == FTail && FSource.DataEnded)
        EndTargetData();
}

// All of the file went to the target: the end of sending (with TLS's close_notify) is the
// file's end, and the target's final reply to STOR follows. The socket closes when the target
// closes its side: a close with the target's TLS session ticket still unread would reset the
// connection, and a reset drops what the target had not read yet ("426 Failure reading network
// stream.", or a "226" for a file cut short).
void TPipedCopy::EndTargetData() {
    FTarget.Data->ShutdownWrite();
    FTarget.DataEnded = true;
    // From here the final replies are what is awaited, each bounded by the reply time-out.
    StopTimer(FStallTimer);
    FTarget.Ftp->SetTransferReplyExempt(false);
    if (FTarget.CurrentStep == Step::Transfer)
        SetStep(FTarget, Step::Finish);
    CheckFinished();
}

// Nothing comes on an upload's data connection but TLS's own records (session tickets, the
// close_notify): read and dropped, so that they never stay unread.
void TPipedCopy::TargetRead() {
    char scratch[16 * 1024];
    TStarSocket& data = *FTarget.Data;
    for (int i = 0; i < kReadsPerNotification; ++i) {
        if (data.ReceiveBuffer(scratch, int(sizeof scratch)) <= 0)
            break;
    }
}

void TPipedCopy::TargetClosed() {
    if (FTarget.DataEnded) {
        FTarget.Data->Disconnect();
        return;
    }
    DataFailed(
        FTarget,
        FTarget.Data->LastError != SocketError::None
            ? QStringLiteral("The target's data connection was reset after %1 bytes").arg(FWritten)
            : QStringLiteral("The target closed its data connection after %1 bytes").arg(FWritten));
}

void TPipedCopy::NoteProgress(bool force) {
    if (!force && FSinceProgress.elapsed() < kPipeProgressIntervalMs)
        return;
    FSinceProgress.restart();
    if (OnProgress)
        OnProgress(this, BytesDone());
}

void TPipedCopy::RestartStallWatch() {
    StopTimer(FStallTimer);
    if (FRunning && FStallMs > 0)
        FStallTimer = startTimer(FStallMs);
}

void TPipedCopy::StopTimer(int& id) {
    if (id != 0)
        killTimer(id);
    id = 0;
}

// A server that refuses RETR or STOR may drop the data connection before its reply comes
// ("550 No such file or directory"): until the command's "150", the reply is awaited and
// gives the reason; with the "150" in, the data connection's failure ends the copy.
void TPipedCopy::DataFailed(Side& side, const QString& why) {
    side.Data->Disconnect();
    if (!side.TransferStarted &&
        (side.CurrentStep == Step::Rest || side.CurrentStep == Step::Transfer)) {
        side.DataProblem = why;
        return;
    }
    Fail(why, QString());
}
