#pragma once
// The transfer log file: one line per finished file, appended as it finishes, for scripts and
// for whoever wants to know later what was copied. A line holds, separated by tabs: the time
// (UTC, ISO 8601), source, target, size in bytes, seconds taken, the result ("copied",
// "failed", "skipped", "cut short") and the server's reply. A tab, a line break or a
// backslash inside a field is written as \t, \n, \r or \\, so a name can never make a line of
// its own.
//
// When the file has grown past its bound it becomes NAME.1 (NAME.1 becomes NAME.2, and so on,
// the oldest dropped) and a new file is begun.

#include "transfers/queue_store.h"

#include <QDateTime>
#include <QString>

struct TTransferLogLine {
    QDateTime Finished; // UTC
    QString Source;     // "Site:/path"
    QString Target;
    qint64 Size = -1;
    double Seconds = 0;
    QString Result;
    QString Reply;
};

// The line as written, without its line break.
QString TransferLogText(const TTransferLogLine& line);

class TTransferLog {
public:
    static constexpr qint64 kDefaultMaxBytes = 4 * 1024 * 1024;
    static constexpr int kDefaultKeptFiles = 3;

    explicit TTransferLog(const QString& path, qint64 maxBytes = kDefaultMaxBytes,
                          int keptFiles = kDefaultKeptFiles);
    // Appends the line (rotating first when the file is full); false when it could not be
    // written, which never stops a copy.
    bool Append(const TTransferLogLine& line);
    QString Path() const { return FPath; }

private:
    void Rotate();
    QString FPath;
    qint64 FMaxBytes;
    int FKeptFiles;
};

// The result word of a line: "copied", "failed", "skipped", "cut short"; empty for a state that
// ends nothing (waiting, running, paused).
QString TransferLogResult(TQueueState state);
// The line for a queue item that ended at `finished` after `seconds`: its sides as
// "Site:/path", its size and its last reply.
TTransferLogLine QueueItemLogLine(const TQueueItem& item, double seconds,
                                  const QDateTime& finished);

// The log's file name in the settings folder.
inline constexpr char kTransferLogFileName[] = "orvafxp-transfers.log";
