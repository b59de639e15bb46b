#pragma once
// One line of a machine listing (MLSD, or the entry line of an MLST reply): facts, then the
// name. No sockets, no state.

#include <QDateTime>
#include <QString>

struct TMachineEntry {
    QString Name;
    bool IsDirectory = false;
    bool IsLink = false;
    qint64 Size = -1;   // "size" (or a folder's "sizd"); -1 when not given
    QDateTime Modified; // "modify", in UTC; invalid when not given or malformed
    QString Perm;       // the "perm" fact as given ("adfrw")
    int UnixMode = -1;  // "unix.mode" (octal); -1 when not given
    QString Owner;      // "unix.ownername", else "unix.owner"
    QString Group;      // "unix.groupname", else "unix.group"
    bool operator==(const TMachineEntry&) const = default;
};

// Parses "type=file;size=12;modify=20230102030405; name.txt": the facts up to the first blank,
// each "name=value;" (names in any letter case, unknown ones ignored), and the name after that
// one blank, kept whole (blanks and ";" included). False for the listed folder itself and its
// parent ("type=cdir", "type=pdir"), for a line without facts or without a name, and for a name
// holding "/" (an entry is never a path). Fields not given keep their defaults.
bool ParseMlsdLine(const QString& line, TMachineEntry& entry);

// "20230102030405" or "20230102030405.123" as a UTC time; invalid for anything else.
QDateTime MlsdTime(QStringView text);

// The time of an MDTM reply, "213 20230102030405" or with a fraction of a second
// ("213 20230102030405.25", kept to the millisecond), in UTC; invalid for any other reply (a
// refusal, another code, a time with a bad field or a wrong number of digits).
QDateTime MdtmReplyTime(const QString& reply);

// A UNIX mode as "ls -l" shows it: 0755 of a folder gives "drwxr-xr-x".
QString UnixModeText(int mode, char kind);
