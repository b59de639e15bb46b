#include "mainwindow/mirror_queue.h"

#include "transfers/queue_model.h"

#include <QSet>

void TQueueModelSink::Add(QList<TQueueItem> items) {
    FModel.Add(std::move(items));
}

namespace {

// Whether a folder above `path` is one of `folders`.
bool Below(const QSet<QString>& folders, const QString& path) {
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1))
        if (folders.contains(path.left(slash)))
            return true;
    return false;
}

TQueueItem Item(const TMirrorEnds& ends, const QString& path, bool folder) {
    TQueueItem item;
    item.Source = ends.Source;
    item.SourcePath = TreePath(ends.SourceRoot, path);
    item.Target = ends.Target;
    item.TargetPath = TreePath(ends.TargetRoot, path);
    item.IsFolder = folder;
    return item;
}

} // namespace

int QueueMirror(const TMirrorPlan& plan, const TMirrorEnds& ends, TQueueSink& sink) {
    const QSet<QString> created(plan.FoldersToCreate.begin(), plan.FoldersToCreate.end());
    QList<TQueueItem> items;
    for (const QString& folder : plan.FoldersToCreate)
        if (!Below(created, folder))
            items << Item(ends, folder, true);
    for (const TMirrorCopy& copy : plan.Copies) {
        if (Below(created, copy.Path))
            continue;
        TQueueItem item = Item(ends, copy.Path, false);
        item.Size = copy.Bytes;
        items << item;
    }
    const int count = int(items.size());
    if (count > 0)
        sink.Add(std::move(items));
    return count;
}
