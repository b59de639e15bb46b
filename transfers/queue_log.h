#pragma once
// TQueueLogWriter: the queue's finished files in the transfer log, one line each, while the
// preference asks for it. Whatever runs the queue (the window's runner, the command line) needs
// do nothing for it: it reads the ends from the model (TQueueWatch).

#include "transfers/queue_watch.h"
#include "transfers/transfer_log.h"

#include <QObject>

#include <functional>

class TQueueLogWriter : public QObject {
    Q_OBJECT
public:
    // `enabled` is asked at each end (the preference may change while the queue runs).
    TQueueLogWriter(TQueueModel& model, const QString& logPath, std::function<bool()> enabled,
                    QObject* parent = nullptr);

private:
    TQueueWatch FWatch;
    TTransferLog FLog;
    std::function<bool()> FEnabled;
};
