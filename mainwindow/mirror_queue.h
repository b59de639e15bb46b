#pragma once
// A mirror's copies into the transfer queue. The window hands them to a TQueueSink; the one
// over the queue's table model is TQueueModelSink.
//
// The queue runner lists a folder item, makes the folder on the target and queues everything
// in it (queue_runner.h). So a folder the target lacks goes in as one folder item, the highest
// such folder only, with nothing below it: all of it is missing, and the runner's walk copies
// it. A file in a folder both sides have goes in as a file item, its Size the source's listed
// size. Folders come before files.

#include "mainwindow/mirror_plan.h"
#include "transfers/queue_store.h"

#include <QList>

class TQueueModel;

class TQueueSink {
public:
    virtual ~TQueueSink() = default;
    // Appends the items at the end of the queue in their order. Throws EQueueStoreError when
    // the queue file refuses them (nothing is added then).
    virtual void Add(QList<TQueueItem> items) = 0;
};

class TQueueModelSink : public TQueueSink {
public:
    explicit TQueueModelSink(TQueueModel& model) : FModel(model) {}
    void Add(QList<TQueueItem> items) override;

private:
    TQueueModel& FModel;
};

struct TMirrorEnds {
    TQueueSite Source;
    QString SourceRoot;
    TQueueSite Target;
    QString TargetRoot;
};

// Queues the plan's copies, in one Add: the highest folders to create, then the files outside
// them. The number of items queued.
int QueueMirror(const TMirrorPlan& plan, const TMirrorEnds& ends, TQueueSink& sink);
