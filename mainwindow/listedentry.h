#pragma once
// One directory entry as a listing line gives it: the record the pane's list is filled from
// and the walks and the properties dialog read, so nobody reads entries back from a widget or
// splits a joined text that a name may break.

#include "components/icons.h"
#include "engine/ftp_codes.h"

#include <QList>
#include <QString>
#include <optional>

// Folders are entered by the walks; links and files are relayed as files.
enum class TEntryKind : quint8 { Folder, Link, File };

struct TListedEntry {
    QString Name;
    TEntryKind Kind = TEntryKind::File;
    QString Size; // as listed (not the grouped form the Size column shows)
    QString Date;
    QString Owner;
    QString Group;
    // The listing line's first word (a UNIX line's permission string), without its blank;
    // empty for a line without a blank.
    QString Permissions;
    bool operator==(const TListedEntry&) const = default;
};

// The entry one listing line of a server of `kind` stands for; nothing when the parser does
// not take the line for an entry. Fields the kind does not produce stay empty: nothing is
// carried over from another line. The name is returned as listed, unchecked (see
// IsUsableEntryName before showing it or putting it into a command).
std::optional<TListedEntry> ListedEntryFromLine(TFTPServerType kind, const QString& line);

// The image of an entry in the panes' lists: folder, linked folder or document.
TOrvaImageIndex EntryImageIndex(TEntryKind kind);
