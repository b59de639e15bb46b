#include "mainwindow/mirror_queue.h"

#include "transfers/queue_model.h"

#include <QHash>

QList<qint64> TQueueModelSink::Add(QList<TQueueItem> items) {
    const int count = int(items.size());
    FModel.Add(std::move(items));
    QList<qint64> ids;
    ids.reserve(count);
    for (int row = FModel.rowCount() - count; row < FModel.rowCount(); ++row)
        ids << FModel.Item(row).Id;
    return ids;
}

namespace {

QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

TQueueItem Item(const TMirrorEnds& ends, const QString& path, bool folder, qint64 parent) {
    TQueueItem item;
    item.Parent = parent;
    item.Source = ends.Source;
    item.SourcePath = TreePath(ends.SourceRoot, path);
    item.Target = ends.Target;
    item.TargetPath = TreePath(ends.TargetRoot, path);
    item.IsFolder = folder;
    return item;
}

} // namespace

int QueueMirror(const TMirrorPlan& plan, const TMirrorEnds& ends, TQueueSink& sink) {
    QHash<QString, qint64> folderIds; // the plan's folders by path
    int queued = 0;
    // The folders come parent first; one level is added before the next names its ids.
    for (qsizetype i = 0; i < plan.FoldersToCreate.size();) {
        const qsizetype depth = plan.FoldersToCreate.at(i).count(QLatin1Char('/'));
        QList<TQueueItem> level;
        QStringList paths;
        for (; i < plan.FoldersToCreate.size() &&
               plan.FoldersToCreate.at(i).count(QLatin1Char('/')) == depth;
             ++i) {
            const QString& path = plan.FoldersToCreate.at(i);
            level << Item(ends, path, true, folderIds.value(FolderOf(path)));
            paths << path;
        }
        const QList<qint64> ids = sink.Add(level);
        for (qsizetype k = 0; k < paths.size() && k < ids.size(); ++k)
            folderIds.insert(paths.at(k), ids.at(k));
        queued += int(level.size());
    }
    QList<TQueueItem> files;
    files.reserve(plan.Copies.size());
    for (const TMirrorCopy& copy : plan.Copies) {
        TQueueItem item = Item(ends, copy.Path, false, folderIds.value(FolderOf(copy.Path)));
        item.Size = copy.Bytes;
        files << item;
    }
    if (!files.isEmpty())
        sink.Add(files);
    return queued + int(files.size());
}
