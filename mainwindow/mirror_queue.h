#pragma once
// A mirror's copies into the transfer queue. The window hands them to a TQueueSink; the one
// over the queue's table model is TQueueModelSink.
//
// Every copy goes in as a file item (its Size the source's listed size) once the mirror has
// made the plan's folders on the target (TMirrorJob::MakeFolders): a folder item would have
// the queue list the folder and copy all of it, skipped entries included.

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

// Queues the plan's copies as file items, in the plan's order, in one Add. The number queued.
int QueueMirror(const TMirrorPlan& plan, const TMirrorEnds& ends, TQueueSink& sink);
