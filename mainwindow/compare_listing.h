#pragma once
// What the compare of two panes reads from their listings. A file whose LIST date shows no year
// has no time to compare by (the year is a guess, the clock the server's): its exact time is
// asked with MDTM (TModifiedTimeLookup) for just those names, and the answers take the listed
// time's place.

#include "engine/mdtmlookup.h"
#include "mainwindow/compare.h"
#include "mainwindow/listedentry.h"

#include <QList>
#include <QStringList>

// The files of `entries` whose listed date shows no year, in listing order.
QStringList NamesWantingExactTime(const QList<TListedEntry>& entries);

// The entry as the compare sees it: an exact time found for its name replaces the listed one,
// to the second; a listed time counts to the minute.
TCompareEntry CompareEntryOf(const TListedEntry& entry, const TModifiedTimes& exact);
QList<TCompareEntry> CompareEntriesOf(const QList<TListedEntry>& entries,
                                      const TModifiedTimes& exact);
