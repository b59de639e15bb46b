#pragma once
// What the compare of two panes reads from their listings, with exact times where a LIST date
// shows no year: such a date has a guessed year, minutes only and the server's own clock. Its
// exact time is asked with MDTM (TModifiedTimeLookup) for just those names, and an answer
// takes the listed time's place, to the second.

#include "engine/mdtmlookup.h"
#include "mainwindow/compare.h"
#include "mainwindow/listedentry.h"

#include <QList>
#include <QStringList>

// The files of `entries` whose listed date shows no year, in listing order.
QStringList NamesWantingExactTime(const QList<TListedEntry>& entries);

// CompareEntryOf, with the time found for the entry's name (if any) in place of the listed one.
TCompareEntry CompareEntryWithExactTime(const TListedEntry& entry, const TModifiedTimes& exact,
                                        const QDateTime& nowUtc);
QList<TCompareEntry> CompareEntriesWithExactTimes(const QList<TListedEntry>& entries,
                                                  const TModifiedTimes& exact,
                                                  const QDateTime& nowUtc);
