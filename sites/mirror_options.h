#pragma once
// The options of a mirror, kept for each ordered pair of sites in the settings file: a section
// of its own per pair, "_Mirror_ <length of the source's name>:<source>><target>", so that no
// two pairs share one whatever their names hold.

#include <QString>
#include <QStringList>

class TIniFile;

struct TMirrorOptions {
    // A file both sides have is copied only when the source's is newer.
    bool NewerOnly = false;
    // Files are compared by their sizes alone.
    bool SizeOnly = false;
    // Name or path patterns neither copied nor deleted (see mirror_plan.h).
    QStringList SkipList;
    // What the target has and the source lacks is deleted.
    bool DeleteExtras = false;
    bool operator==(const TMirrorOptions&) const = default;
};

// The pair's section. A side is a stored site's name or a typed login's "user@host:port".
QString MirrorSection(const QString& source, const QString& target);

// Keys "NewerOnly", "SizeOnly", "DeleteExtras" and "Skip1", "Skip2", ...; a pair without a
// section reads as the defaults.
TMirrorOptions ReadMirrorOptions(const TIniFile& ini, const QString& source, const QString& target);
// Replaces the pair's section in one save (only values other than the defaults are written;
// blank patterns are left out). Throws EIniWriteError.
void WriteMirrorOptions(TIniFile& ini, const QString& source, const QString& target,
                        const TMirrorOptions& options);
