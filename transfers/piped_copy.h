#pragma once
// TPipedCopy: one file copied through this computer, for a pair of servers that cannot copy
// between themselves. Two control sessions of its own, each logged in from a whole connection
// profile; both go passive (EPSV, then PASV; PRET first where FEAT lists it) and this side
// connects out to each; RETR on the source, STOR on the target, the bytes piped from one data
// connection to the other through a buffer of bounded size. No widgets, no waits: every step is
// an engine event, and every wait has a bound.
//
// Steps of each side: Login -> Prepare (TYPE I, SIZE) -> Passive -> Rest -> Transfer -> Finish
// (the final reply) -> Verify (the target's SIZE) -> Done; Abort from anywhere once it runs.
// The target's passive request waits for the source's "150" to RETR and its data connection:
// a refused RETR never reaches the target, so no empty file is left there.

#include "engine/ftp.h"
#include "engine/ftp_profile.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// Every step change of a piped copy, as "source: Passive -> Rest" (debug, off by default).
Q_DECLARE_LOGGING_CATEGORY(lcPipedStep)

// Bytes of the source held for the target at most: reading the source stops while the buffer
// is full and goes on once the target has taken half of it.
constexpr int kPipeBufferBytes = 4 * 1024 * 1024;
// Neither data connection moved a byte (nor connected, nor finished its handshake) this long:
// the copy ends as stalled.
constexpr int kPipeStallSeconds = 60;
// After ABOR, the replies still owed are awaited this long before the sessions are dropped.
constexpr int kPipeAbortWaitMs = 5000;
// Progress events at most this often (and once at the end).
constexpr int kPipeProgressIntervalMs = 200;

class TPipedCopy : public QObject {
    Q_OBJECT
public:
    explicit TPipedCopy(QObject* owner = nullptr);
    ~TPipedCopy() override;

    // Copies sourcePath of the source server to targetPath of the target server (absolute
    // paths), from `resumeOffset` on (REST on both; 0: the whole file, the target's file
    // replaced). Ignored while a copy runs. Ends in exactly one OnDone or OnFailed, raised
    // from the event loop: the owner may deleteLater the copy from there.
    void Start(const TConnectionProfile& source, const QString& sourcePath,
               const TConnectionProfile& target, const QString& targetPath, qint64 resumeOffset);
    // ABOR on both servers, the data connections closed; the target keeps what it got, for a
    // resume. Ends in OnFailed("Copy stopped", true). Nothing when no copy runs.
    void Abort();
    bool Running() const { return FRunning; }

    // Bytes the target has taken so far, the resume offset included.
    qint64 BytesDone() const { return FOffset + FWritten; }
    // The source's SIZE (-1 until known, or when not offered).
    qint64 SourceSize() const { return FSourceSize; }
    // The most bytes the buffer held at once.
    qint64 PeakBufferedBytes() const { return FPeakBuffered; }

    // Bounds; tests shorten them. The reply time-out goes to both sessions.
    void SetStallMs(int ms) { FStallMs = ms; }
    void SetReplyTimeoutMs(int ms) { FReplyTimeoutMs = ms; }
    void SetAbortWaitMs(int ms) { FAbortWaitMs = ms; }
    void SetBufferBytes(int bytes) { FBuffer.resize(size_t(qMax(bytes, 4096))); }

    // Bytes done so far (the offset included), at most every kPipeProgressIntervalMs.
    std::function<void(QObject* Sender, qint64 bytesDone)> OnProgress;
    // The copy is whole: both final replies were 2xx and the counts agree. `sizeChecked` is
    // false when the target offers no SIZE (the copy then stands on its replies and on the
    // bytes counted here); `reply` is the target's final reply.
    std::function<void(QObject* Sender, bool sizeChecked, const QString& reply)> OnDone;
    // The copy did not end whole: `reply` says why (the server's reply where one refused);
    // `transient` when a retry (a resume) may succeed: 4xx, a lost or stalled connection.
    std::function<void(QObject* Sender, const QString& reply, bool transient)> OnFailed;
    // Log lines of both sessions and of the copy, "source: ..." / "target: ...".
    std::function<void(QObject* Sender, const QString& line)> OnLog;

private:
    enum class Step { Idle, Login, Prepare, Passive, Rest, Transfer, Finish, Verify, Abort, Done };
    struct Side {
        Side(const char* name, bool isSource) : Name(name), IsSource(isSource) {}
        const char* Name;
        bool IsSource;
        TTracedState<TPipedCopy, Step> CurrentStep{Step::Idle};
        std::unique_ptr<TFtp> Ftp;
        std::unique_ptr<TStarSocket> Data;
        QString Path;
        bool TriedPasv = false;       // EPSV was refused: PASV went out
        bool DataReady = false;       // connected, TLS done where protected
        bool TransferStarted = false; // the 1xx of RETR or STOR came
        bool DataEnded = false;       // source: its end read; target: all written and closed
        bool FinalOk = false;         // the 2xx final reply of RETR or STOR came
        bool AbortOwed = false;       // ABOR sent, its replies not all in
        qint64 Size = -1;
        QString Reply;
        QString LastNote;    // the session's last log note, for a refused login's reason
        QString DataProblem; // the data connection failed before the command's "150"
    };

    // steps (piped_copy.cpp)
    void SetStep(Side& side, Step next);
    static const char* StepName(Step step);
    void BindSession(Side& side, const TConnectionProfile& profile);
    void LoggedIn(Side& side);
    void TypeSet(Side& side);
    void SizeKnown(Side& side, qint64 size);
    void AskPassive(Side& side);
    void PassiveReply(Side& side);
    void RestReply(Side& side);
    void SendTransfer(Side& side);
    void TransferStarted(Side& side);
    void StartTarget();
    void TransferComplete(Side& side);
    void TransferRefused(Side& side);
    void SessionEnded(Side& side);
    void CheckFinished();
    void Verify();

    // the data connections and the pump (piped_copy_data.cpp)
    void ConnectData(Side& side, quint16 port);
    void DataConnected(Side& side);
    void DataTlsDone(Side& side);
    void DataFailed(Side& side, const QString& why);
    void SourceRead();
    void SourceClosed();
    void TargetWritable();
    void TargetRead();
    void TargetClosed();
    void PumpToTarget();
    void PauseSource();
    void ResumeSource();
    void EndTargetData();
    int Buffered() const { return int(FTail - FHead); }
    void NoteProgress(bool force);
    void RestartStallWatch();
    void StopTimer(int& id);

    // the end (piped_copy_end.cpp)
    void Succeed(bool sizeChecked);
    void Fail(const QString& why, const QString& serverReply, bool permanent = false);
    void FinishAbort();
    void DropSessions();
    void Raise(std::function<void()> event);
    void timerEvent(QTimerEvent* e) override;
    QString StallText() const;
    void Log(const Side& side, const QString& line);

    Side FSource{"source", true};
    Side FTarget{"target", false};
    bool FRunning = false;
    // Fail or Succeed ran: the copy's end event is on its way.
    bool FEnding = false;
    qint64 FOffset = 0;
    qint64 FSourceSize = -1;
    qint64 FRead = 0;
    qint64 FWritten = 0;
    qint64 FPeakBuffered = 0;
    std::vector<char> FBuffer = std::vector<char>(kPipeBufferBytes);
    size_t FHead = 0;
    size_t FTail = 0;
    bool FSourcePaused = false;

    int FStallMs = kPipeStallSeconds * 1000;
    int FReplyTimeoutMs = kReplyTimeoutSeconds * 1000;
    int FAbortWaitMs = kPipeAbortWaitMs;
    int FStallTimer = 0;
    int FAbortTimer = 0;
    QElapsedTimer FSinceProgress;

    // The failure an abort ends with, once the replies owed are in.
    QString FFailText;
    bool FFailTransient = true;
    // Bumped by every Start: an event posted for an earlier copy is dropped.
    quint32 FRun = 0;
};
