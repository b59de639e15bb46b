/*
 * Compares two tree listings path by path and collects what would make the target match the
 * source, without acting on it. PlanMirror indexes both lists by path, walks the source for
 * conflicts, folders and copies, then the target for entries the source lacks. TSkipMatcher
 * filters both walks, and CopyReason judges files that both sides have. The text functions work
 * from the finished plan alone.
 */
#include "mainwindow/mirror_plan.h"

#include "transfers/byte_units.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// The skip patterns compiled once: names for patterns without "/", paths for the others.
class TSkipMatcher {
public:
    explicit TSkipMatcher(const QStringList& patterns) {
        for (const QString& raw : patterns) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty())
                continue;
            // "*" stops at "/": "cache/*" matches "cache/a", and so "cache/a/b" by its folder.
            const auto re = QRegularExpression::fromWildcard(pattern, Qt::CaseSensitive);
            (pattern.contains(QLatin1Char('/')) ? FPaths : FNames).append(re);
        }
    }
    // The path or one of the folders above it matches.
    bool Skips(const QString& path) const {
        if (FNames.isEmpty() && FPaths.isEmpty())
            return false;
        // Each turn tests one name and the path up to it: for a/b/c, first a and a, then b and
        // a/b, then c and a/b/c. A match on a folder therefore covers everything below it.
        qsizetype start = 0;
        while (true) {
            const qsizetype slash = path.indexOf(QLatin1Char('/'), start);
            const qsizetype end = slash < 0 ? path.size() : slash;
            if (Matches(FNames, QStringView(path).mid(start, end - start)) ||
                Matches(FPaths, QStringView(path).left(end)))
                return true;
            if (slash < 0)
                return false;
            start = slash + 1;
        }
    }

private:
    // fromWildcard anchors its expressions, so a hit means the whole text matched: *.txt does not
    // match a.txt.bak.
    static bool Matches(const QList<QRegularExpression>& res, QStringView text) {
        return std::any_of(res.begin(), res.end(),
                           [&](const QRegularExpression& re) { return re.match(text).hasMatch(); });
    }
    QList<QRegularExpression> FNames;
    QList<QRegularExpression> FPaths;
};

// A listed time stands for the span [time, time + its unit): the source is later only when its
// span begins after the target's has ended.
bool SourceLater(const TTreeEntry& source, const TTreeEntry& target) {
    // With a target time of 10:30 and a unit of 60 seconds, a source at 10:30:45 is not later and
    // one at 10:31:00 is.
    const qint64 s = source.Modified.toSecsSinceEpoch();
    const qint64 t = target.Modified.toSecsSinceEpoch();
    return s >= t + PrecisionSeconds(target.Precision);
}

bool IsFolder(const TTreeEntry& entry) {
    return entry.Kind == TEntryKind::Folder;
}

// Why a file both sides have is copied; nothing when it is up to date.
std::optional<TMirrorReason> CopyReason(const TTreeEntry& s, const TTreeEntry& t,
                                        const TMirrorOptions& options) {
    const bool sizes = s.Bytes >= 0 && t.Bytes >= 0;
    if (options.SizeOnly) {
        // An unknown size cannot prove the copy, so such a file is copied again for as long as the
        // size stays unknown.
        if (!sizes || s.Bytes != t.Bytes)
            return TMirrorReason::Different;
        return std::nullopt;
    }
    const bool times = s.Modified.isValid() && t.Modified.isValid();
    if (times && SourceLater(s, t))
        return TMirrorReason::Newer;
    if (options.NewerOnly)
        return std::nullopt;
    // Reached when the source is not later or a time is unknown. Sizes of 100 and 90 give
    // Different even if the target is the later one; a pair of times without a pair of sizes
    // counts as up to date.
    if ((sizes && s.Bytes != t.Bytes) || (!sizes && !times))
        return TMirrorReason::Different;
    return std::nullopt;
}

// Tests the folders above path but not path itself: for a/b/c it looks up a, then a/b.
bool UnderAny(const QSet<QString>& folders, const QString& path) {
    if (folders.isEmpty())
        return false;
    for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash >= 0;
         slash = path.indexOf(QLatin1Char('/'), slash + 1))
        if (folders.contains(path.left(slash)))
            return true;
    return false;
}

QString Counted(qsizetype count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

int TMirrorPlan::CountOf(TMirrorReason reason) const {
    return int(std::count_if(Copies.begin(), Copies.end(),
                             [reason](const TMirrorCopy& c) { return c.Reason == reason; }));
}

bool MirrorSkips(const QStringList& patterns, const QString& path) {
    return TSkipMatcher(patterns).Skips(path);
}

TMirrorPlan PlanMirror(const QList<TTreeEntry>& source, const QList<TTreeEntry>& target,
                       const TMirrorOptions& options) {
    const TSkipMatcher skip(options.SkipList);
    // The maps hold pointers into the caller's lists, which stay good for this call because
    // neither list changes. If a path occurs twice, the last entry wins.
    QHash<QString, const TTreeEntry*> targetByPath, sourceByPath;
    targetByPath.reserve(target.size());
    sourceByPath.reserve(source.size());
    for (const TTreeEntry& t : target)
        targetByPath.insert(t.Path, &t);
    for (const TTreeEntry& s : source)
        sourceByPath.insert(s.Path, &s);

    TMirrorPlan plan;
    QSet<QString> clashes; // nothing below these is copied or deleted
    for (const TTreeEntry& s : source) {
        if (skip.Skips(s.Path)) {
            ++plan.Skipped;
            continue;
        }
        // Works only if a folder precedes its contents in source, because clashes fills up during
        // this same loop.
        if (UnderAny(clashes, s.Path))
            continue;
        const TTreeEntry* t = targetByPath.value(s.Path);
        // A link counts as a non-folder here, so a link facing a folder is a conflict too.
        if (t && IsFolder(s) != IsFolder(*t)) {
            plan.Conflicts.append(s.Path);
            clashes.insert(s.Path);
            continue;
        }
        if (IsFolder(s)) {
            if (!t)
                plan.FoldersToCreate.append(s.Path);
            continue;
        }
        std::optional<TMirrorReason> reason;
        if (!t)
            reason = TMirrorReason::Missing;
        else if (s.Kind != TEntryKind::Link && t->Kind != TEntryKind::Link)
            reason = CopyReason(s, *t, options);
        // A pair with a link on either side also arrives without a reason, and so counts as up to
        // date.
        if (!reason) {
            ++plan.UpToDate;
            continue;
        }
        plan.Copies.append({s.Path, s.Bytes, *reason});
        // An unknown size is -1 and adds 0: sizes 100, -1 and 50 give 150.
        plan.CopyBytes += qMax<qint64>(0, s.Bytes);
    }
    for (const TTreeEntry& t : target) {
        // The source lookup comes first, so an entry on both sides that a pattern matches is
        // counted as skipped once, in the loop above.
        if (sourceByPath.contains(t.Path) || UnderAny(clashes, t.Path))
            continue;
        if (skip.Skips(t.Path)) {
            ++plan.Skipped;
            continue;
        }
        // Counted even when nothing is deleted, so the summary can say how many were kept.
        ++plan.Extras;
        if (options.DeleteExtras)
            plan.Deletions.append({t.Path, IsFolder(t)});
    }
    // Deepest first: everything in a folder goes before the folder.
    std::stable_sort(plan.Deletions.begin(), plan.Deletions.end(),
                     [](const TMirrorDeletion& a, const TMirrorDeletion& b) {
                         // Depth is the number of slashes: a/b/c has 2, a/b has 1, a has 0. The
                         // stable sort keeps the target's listing order among entries of equal
                         // depth.
                         return a.Path.count(QLatin1Char('/')) > b.Path.count(QLatin1Char('/'));
                     });
    return plan;
}

QString MirrorReasonText(TMirrorReason reason) {
    switch (reason) {
    case TMirrorReason::Missing:
        return QStringLiteral("missing");
    case TMirrorReason::Newer:
        return QStringLiteral("newer");
    case TMirrorReason::Different:
        return QStringLiteral("different");
    }
    return {};
}

QString MirrorPlanSummary(const TMirrorPlan& plan) {
    const QString kept =
        Counted(plan.Extras, "entry only on the target kept", "entries only on the target kept");
    QStringList parts;
    // Empty() ignores conflicts, so they are checked as well; otherwise a plan with conflicts
    // alone would read as nothing to do.
    if (plan.Empty() && plan.Conflicts.isEmpty()) {
        parts << QStringLiteral("Nothing to do: ") +
                     Counted(plan.UpToDate, "file up to date", "files up to date");
        if (plan.Extras > 0)
            parts << kept;
    } else {
        parts << Counted(plan.FoldersToCreate.size(), "folder to create", "folders to create");
        QString copies = Counted(plan.Copies.size(), "file to copy", "files to copy");
        if (!plan.Copies.isEmpty())
            copies += QStringLiteral(" (%1: %2 missing, %3 newer, %4 different)")
                          .arg(ByteCountText(plan.CopyBytes))
                          .arg(plan.CountOf(TMirrorReason::Missing))
                          .arg(plan.CountOf(TMirrorReason::Newer))
                          .arg(plan.CountOf(TMirrorReason::Different));
        parts << copies;
        // With DeleteExtras each extra becomes a deletion, so a plan that has deletions keeps no
        // extras and one of the two texts is enough.
        if (!plan.Deletions.isEmpty())
            parts << Counted(plan.Deletions.size(), "entry to delete", "entries to delete");
        else if (plan.Extras > 0)
            parts << kept;
        if (!plan.Conflicts.isEmpty())
            parts << Counted(plan.Conflicts.size(), "conflict", "conflicts");
        parts << QStringLiteral("%1 up to date").arg(plan.UpToDate);
    }
    if (plan.Skipped > 0)
        parts << QStringLiteral("%1 skipped").arg(plan.Skipped);
    return parts.join(QStringLiteral(", "));
}

QStringList MirrorPlanText(const TMirrorPlan& plan) {
    QStringList lines;
    for (const QString& folder : plan.FoldersToCreate)
        lines << QStringLiteral("create folder ") + folder;
    // The three-argument arg fills all places in one pass, so a %2 inside the path stays as it is.
    for (const TMirrorCopy& copy : plan.Copies)
        lines << QStringLiteral("copy %1 (%2, %3)")
                     .arg(copy.Path, MirrorReasonText(copy.Reason),
                          copy.Bytes >= 0 ? ByteCountText(copy.Bytes)
                                          : QStringLiteral("size unknown"));
    for (const TMirrorDeletion& deletion : plan.Deletions)
        lines << (deletion.IsFolder ? QStringLiteral("delete folder ")
                                    : QStringLiteral("delete ")) +
                     deletion.Path;
    for (const QString& conflict : plan.Conflicts)
        lines << QStringLiteral("conflict %1: a file on one side, a folder on the other")
                     .arg(conflict);
    lines << MirrorPlanSummary(plan);
    return lines;
}
