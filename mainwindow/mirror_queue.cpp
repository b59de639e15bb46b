/*
 * Turns each planned copy into a queue item by joining its one path to both roots, then hands the
 * whole batch to the sink.
 */
#include "mainwindow/mirror_queue.h"

#include "transfers/queue_model.h"

void TQueueModelSink::Add(QList<TQueueItem> items) {
    FModel.Add(std::move(items));
}

int QueueMirror(const TMirrorPlan& plan, const TMirrorEnds& ends, TQueueSink& sink) {
    QList<TQueueItem> items;
    items.reserve(plan.Copies.size());
    for (const TMirrorCopy& copy : plan.Copies) {
        TQueueItem item;
        item.Source = ends.Source;
        item.SourcePath = TreePath(ends.SourceRoot, copy.Path);
        item.Target = ends.Target;
        item.TargetPath = TreePath(ends.TargetRoot, copy.Path);
        item.Size = copy.Bytes;
        items << item;
    }
    // Taken before the move gives the list away; an empty plan returns 0 without calling the sink.
    const int count = int(items.size());
    if (count > 0)
        sink.Add(std::move(items));
    return count;
}
