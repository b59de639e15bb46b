#pragma once
// TQueueWatch: the starts and ends of the queue's items, read from the model's own change
// notifications, for whoever reports them (the transfer log, the command line's events). It
// needs nothing of whatever runs the queue: every change of an item reaches the model.

#include "transfers/queue_model.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <functional>

class TQueueWatch : public QObject {
    Q_OBJECT
public:
    // Items already running or finished when the watch begins are not reported until they
    // change state.
    explicit TQueueWatch(TQueueModel& model, QObject* parent = nullptr);

    // An item became running (each attempt once).
    std::function<void(const TQueueItem& item)> OnStarted;
    // An item became done, failed, skipped or cut short; `seconds` since its last start
    // (0 when it ended without being seen running).
    std::function<void(const TQueueItem& item, double seconds)> OnEnded;

private:
    struct TSeen {
        TQueueState State = TQueueState::Waiting;
        qint64 StartedMs = -1;
    };
    void Look(int firstRow, int lastRow);
    void LookAll();
    void Change(const TQueueItem& item);

    TQueueModel& FModel;
    QHash<qint64, TSeen> FSeen;
    QElapsedTimer FClock;
};
