#pragma once
// Two folders side by side: each entry of the two panes' listings marked against the entry of
// the same name on the other side. A pure decision; the panes show the marks.
//
// What counts as the same file: the names match exactly (servers tell case apart) and every
// fact both sides know agrees — the size in bytes, and the time of the last change as far as
// the coarser side shows it. A listed time stands for the whole span its text covers: an MLSD
// time one second, a LIST time ("Jan  1 12:00") its minute, a LIST date with a year and no
// clock ("Jan  1  2024") its whole day on the server's clock; two times agree when their spans
// meet. When they do not, the later side is "newer" and the other "different". A side that
// lacks the size or the time leaves that fact out; when no fact is known on both sides the pair
// is "different": a name alone never proves a copy. Two folders of one name are "same" (their
// contents are not compared); a folder and a file of one name are "different".

#include "mainwindow/listedentry.h"

#include <QDateTime>
#include <QList>
#include <QString>

enum class TCompareMark : quint8 { Same, Different, Newer, OnlyHere };

struct TCompareEntry {
    QString Name;
    bool IsFolder = false;
    qint64 Size = -1;   // bytes; -1 unknown
    QDateTime Modified; // UTC, the start of the span the listing shows; invalid unknown
    TTimePrecision Precision = TTimePrecision::Seconds;
};

struct TCompareResult {
    QList<TCompareMark> Left;  // one mark per left entry, in the left's order
    QList<TCompareMark> Right; // one per right entry
};

TCompareResult CompareFolders(const QList<TCompareEntry>& left, const QList<TCompareEntry>& right);

// A listed entry as the comparison sees it. An MLSD time and a LIST date the listing already
// read (a site with a time-zone offset) are taken as they are; any other LIST date is read here
// as the server's clock on UTC, a date without a year being the latest such date not after
// `nowUtc` (ListDateToUtc). Links count as files.
TCompareEntry CompareEntryOf(const TListedEntry& entry, const QDateTime& nowUtc);

// "same", "different", "newer", "only here".
QString CompareMarkText(TCompareMark mark);

// The marks that Select differences picks: everything but "same".
bool IsDifference(TCompareMark mark);
