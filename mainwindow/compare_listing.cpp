#include "mainwindow/compare_listing.h"

QStringList NamesWantingExactTime(const QList<TListedEntry>& entries) {
    QStringList names;
    for (const TListedEntry& entry : entries)
        if (entry.Kind == TEntryKind::File && ListDateLacksYear(entry.Date))
            names << entry.Name;
    return names;
}

TCompareEntry CompareEntryOf(const TListedEntry& entry, const TModifiedTimes& exact) {
    TCompareEntry compared;
    compared.Name = entry.Name;
    compared.IsFolder = entry.Kind == TEntryKind::Folder;
    compared.Size = entry.Bytes;
    const auto found = exact.constFind(entry.Name);
    compared.TimeHasSeconds = found != exact.constEnd();
    compared.Modified = compared.TimeHasSeconds ? *found : entry.Modified;
    return compared;
}

QList<TCompareEntry> CompareEntriesOf(const QList<TListedEntry>& entries,
                                      const TModifiedTimes& exact) {
    QList<TCompareEntry> compared;
    compared.reserve(entries.size());
    for (const TListedEntry& entry : entries)
        compared << CompareEntryOf(entry, exact);
    return compared;
}
