#include "mainwindow/listedentry.h"

#include "engine/ftp_listing.h"

std::optional<TListedEntry> ListedEntryFromLine(TFTPServerType kind, const QString& line) {
    QString name, size, date, owner, group;
    bool isDirectory = false;
    bool isLink = false;
    if (!ParseListingLine(kind, line, name, size, date, owner, group, isDirectory, isLink))
        return std::nullopt;
    TListedEntry entry;
    entry.Name = name;
    entry.Kind = isLink ? TEntryKind::Link : (isDirectory ? TEntryKind::Folder : TEntryKind::File);
    entry.Size = size;
    entry.Date = date;
    entry.Owner = owner;
    entry.Group = group;
    const int blank = line.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        entry.Permissions = line.left(blank);
    return entry;
}

TOrvaImageIndex EntryImageIndex(TEntryKind kind) {
    switch (kind) {
    case TEntryKind::Folder:
        return iiFolder;
    case TEntryKind::Link:
        return iiLinkedFolder;
    case TEntryKind::File:
        break;
    }
    return iiDocument;
}
