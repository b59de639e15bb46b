#pragma once
// The plan of a mirror: what makes a target tree equal to a source tree. A pure decision over
// the two trees' listings (TTreeLister); nothing is sent.
//
// A file on both sides is up to date, or copied for a reason, by these rules in order:
// - kinds that clash (a file on one side, a folder on the other) are neither copied nor
//   deleted: the plan names them as conflicts;
// - a link on either side is left alone: its listed size and time are the link's own, not the
//   file's it leads to (a link the target lacks is copied as its file);
// - "size only": copied as different when the sizes differ or either is unknown;
// - "newer": both times known and the source's later at the coarser of the two precisions
//   (an MLSD time has seconds, a LIST date minutes or only the day; a LIST date without a year
//   is taken as the latest such date not after now). A target file later than its source is
//   the copy made from it, never a reason to copy;
// - "newer only" stops here: without two times nothing is newer, and the file stays;
// - "different": both sizes known and unequal, or neither a pair of times nor a pair of sizes
//   to compare (a name alone never proves a copy).
// Skip patterns hold for both sides: what they match is neither copied nor deleted. A pattern
// without "/" is matched against each entry's name (a folder that matches is skipped with its
// whole tree), one with "/" against the whole path from the root; "*" and "?" are wildcards that
// stop at "/", letter case counts (servers tell it apart).

#include "mainwindow/treelister.h"
#include "sites/mirror_options.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class TMirrorReason : quint8 { Missing, Newer, Different };

struct TMirrorCopy {
    QString Path;
    qint64 Bytes = -1; // the source's size; -1 unknown
    TMirrorReason Reason = TMirrorReason::Missing;
    bool operator==(const TMirrorCopy&) const = default;
};

struct TMirrorDeletion {
    QString Path;
    bool IsFolder = false;
    bool operator==(const TMirrorDeletion&) const = default;
};

struct TMirrorPlan {
    QStringList FoldersToCreate;      // a parent before its children
    QList<TMirrorCopy> Copies;        // in the source's walk order
    QList<TMirrorDeletion> Deletions; // only with DeleteExtras; deepest first, a folder after
                                      // everything in it
    QStringList Conflicts;            // paths that are a file on one side, a folder on the other
    int UpToDate = 0;                 // files on both sides left as they are
    int Skipped = 0;                  // entries of either side a skip pattern matched
    int Extras = 0;                   // target entries the source lacks (deleted or kept)
    qint64 CopyBytes = 0;             // the copies' known sizes added up

    bool Empty() const {
        return FoldersToCreate.isEmpty() && Copies.isEmpty() && Deletions.isEmpty();
    }
    int CountOf(TMirrorReason reason) const;
};

TMirrorPlan PlanMirror(const QList<TTreeEntry>& source, const QList<TTreeEntry>& target,
                       const TMirrorOptions& options);

// Whether a skip pattern matches `path` (from the root) or one of the folders above it.
bool MirrorSkips(const QStringList& patterns, const QString& path);

// "missing", "newer", "different".
QString MirrorReasonText(TMirrorReason reason);

// The plan as a dry run prints it, one action a line, then the summary:
//   create folder docs/new
//   copy docs/a.txt (missing, 1.2 KiB)
//   delete docs/old.txt
//   delete folder docs/gone
//   conflict docs/x: a file on one side, a folder on the other
//   3 folders to create, 30 files to copy (12.0 KiB: 10 missing, 10 newer, 10 different), ...
QStringList MirrorPlanText(const TMirrorPlan& plan);
// The last line of MirrorPlanText alone.
QString MirrorPlanSummary(const TMirrorPlan& plan);
