#pragma once
// A mirror's copies into the transfer queue. The window hands them to a TQueueSink; the one
// over the queue's table model is TQueueModelSink.
//
// What the items mean to whoever runs the queue: a folder item of a mirror is a folder to make
// on the target, and everything the plan copies into it follows as items naming it as their
// Parent; so its contents are queued already and the folder is not to be listed for more (a
// skipped or up-to-date entry is not to be copied). A file item is one file, its Size the
// source's listed size.

#include "mainwindow/mirror_plan.h"
#include "transfers/queue_store.h"

#include <QList>

class TQueueModel;

class TQueueSink {
public:
    virtual ~TQueueSink() = default;
    // Appends the items at the end of the queue in their order; their ids, in the same order.
    // Throws EQueueStoreError when the queue file refuses them (nothing is added then).
    virtual QList<qint64> Add(QList<TQueueItem> items) = 0;
};

class TQueueModelSink : public TQueueSink {
public:
    explicit TQueueModelSink(TQueueModel& model) : FModel(model) {}
    QList<qint64> Add(QList<TQueueItem> items) override;

private:
    TQueueModel& FModel;
};

struct TMirrorEnds {
    TQueueSite Source;
    QString SourceRoot;
    TQueueSite Target;
    QString TargetRoot;
};

// Queues the plan: its folders level by level (a parent before its children, each naming
// the folder item above it when the mirror makes that one too), then its copies, each naming
// the folder item of its folder when there is one. The number of items queued.
int QueueMirror(const TMirrorPlan& plan, const TMirrorEnds& ends, TQueueSink& sink);
