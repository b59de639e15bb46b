#pragma once
// One directory entry as a listing line gives it: the record the pane's list is filled from
// and the walks and the properties dialog read, so nobody reads entries back from a widget or
// splits a joined text that a name may break.

#include "components/icons.h"
#include "engine/ftp_codes.h"

#include "engine/ftp_listing.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// Folders are entered by the walks; links and files are relayed as files.
enum class TEntryKind : quint8 { Folder, Link, File };

// How fine a listed time is: MLSD shows seconds, a LIST date with a clock minutes, one with a
// year instead of a clock only the day.
enum class TTimePrecision : quint8 { Seconds, Minutes, Days };
// The seconds one unit of a precision spans: a listed time stands for [time, time + unit).
qint64 PrecisionSeconds(TTimePrecision precision);

struct TListedEntry {
    QString Name;
    TEntryKind Kind = TEntryKind::File;
    QString Size; // as listed (not the grouped form the Size column shows)
    QString Date;
    QString Owner;
    QString Group;
    // The listing line's first word (a UNIX line's permission string), without its blank;
    // empty for a line without a blank.
    // An MLSD entry's: its unix.mode as "ls -l" shows it, else its perm fact.
    QString Permissions;
    // Typed: the size in bytes (-1 when not known) and the time of the last change in UTC
    // (invalid when not known: LIST dates are read only for a site with a time-zone offset).
    qint64 Bytes = -1;
    QDateTime Modified;
    TTimePrecision ModifiedPrecision = TTimePrecision::Seconds; // how fine Modified is
    bool operator==(const TListedEntry&) const = default;
};

// The entry one listing line of a server of `kind` stands for; nothing when the parser does
// not take the line for an entry. Fields the kind does not produce stay empty: nothing is
// carried over from another line. The name is returned as listed, unchecked (see
// IsUsableEntryName before showing it or putting it into a command).
std::optional<TListedEntry> ListedEntryFromLine(TFTPServerType kind, const QString& line);

// The entries of one listing, line by line: MLSD lines by their facts, LIST lines in the
// layout of the server's kind, a VMS name standing alone joined to its next line. The shown
// date of an MLSD entry is its time in local time ("2024-05-01 14:03"); a LIST date stays as
// listed unless the site's clock is `utcOffsetMinutes` off UTC, when it is read, moved to UTC
// and shown in local time as well.
class TListingReader {
public:
    TListingReader(TFTPServerType kind, bool mlsd, int utcOffsetMinutes = 0);
    std::optional<TListedEntry> Read(const QString& line);

private:
    std::optional<TListedEntry> ReadList(const QString& line);
    std::optional<TListedEntry> ReadMlsd(const QString& line);
    // LocalDateText, with the zone's offset read once per quarter hour of UTC (zones change
    // their offset only at such instants): reading the zone for each entry was most of the
    // time of a long machine listing.
    QString LocalText(const QDateTime& utc);
    // Owners, groups, permissions and dates repeat from entry to entry: one shared copy each
    // (up to a bound of distinct texts) keeps a 100,000-entry listing's memory down.
    void Share(TListedEntry& entry);
    void Share(QString& text);

    QSet<QString> FShared;
    QHash<qint64, int> FQuarterOffsets;
    TFTPServerType FKind;
    bool FMlsd;
    int FUtcOffsetMinutes;
    QDateTime FNow; // for LIST dates without a year
    TListingParseState FState;
};

// A listed date as the pane shows it: local time, minutes.
QString LocalDateText(const QDateTime& utc);

// A LIST date without a year ("Jan  1 12:00": a change within the last months): its year is a
// guess and its clock the server's; only MDTM gives the exact time (engine/mdtmlookup.h).
bool ListDateLacksYear(const QString& date);

// A LIST date ("Jan  1 12:00", "Jan  1  1998", "01-15-98  03:45PM") of a clock `offset` minutes
// off UTC, in UTC; a date without a year is the latest such date not after `now` (plus a day of
// slack for clocks). Invalid when the text is no such date.
QDateTime ListDateToUtc(const QString& date, int offsetMinutes, const QDateTime& nowUtc);

// The precision of a LIST date: minutes with a clock ("Jan  1 12:00", "01-15-98  03:45PM"),
// days without ("Jan  1  1998").
TTimePrecision ListDatePrecision(const QString& date);

// The image of an entry in the panes' lists: folder, linked folder or document.
TOrvaImageIndex EntryImageIndex(TEntryKind kind);
