// The mirror's plan from two trees: every rule of what is copied, created, deleted and left
// alone as a row of one table, compared as the whole dry-run text.
#include "mainwindow/mirror_plan.h"

#include <QtTest>

namespace {

// Fixed and in UTC, so the rows give the same plan on any machine and in any time zone. Its date
// is also the base of the whole-day rows, which build midnight from kNoon.date().
const QDateTime kNoon(QDate(2026, 12, 1), QTime(12, 0, 0), Qt::UTC);
using P = TTimePrecision;

// Left out, the time is a null QDateTime, which stands for a listing that gives none. A size of -1
// stands for one that is unknown.
TTreeEntry F(const QString& path, qint64 bytes, const QDateTime& time = {},
             P precision = P::Seconds) {
    return {path, TEntryKind::File, bytes, time, precision};
}
// Folders carry no size and all share one time, so a row's outcome cannot hang on a difference
// between two folders.
TTreeEntry D(const QString& path) {
    return {path, TEntryKind::Folder, -1, kNoon, P::Seconds};
}
TTreeEntry L(const QString& path, qint64 bytes) {
    return {path, TEntryKind::Link, bytes, kNoon, P::Seconds};
}

TMirrorOptions Options(bool newerOnly, bool sizeOnly, bool deleteExtras,
                       const QStringList& skip = {}) {
    // The struct is filled by position and takes the skip list third, while Options takes it last
    // so that it can default to empty. Two bools swapped here would still compile and quietly
    // change what the rows test.
    return {newerOnly, sizeOnly, skip, deleteExtras};
}
const TMirrorOptions kPlain = Options(false, false, false);
const TMirrorOptions kDelete = Options(false, false, true);

using Tree = QList<TTreeEntry>;

} // namespace

// Lets the options travel through a test table's columns as a QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use of the type
// as a column.
Q_DECLARE_METATYPE(TMirrorOptions)

class TestMirrorPlan : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before plans() and then calls plans() once for each row. The cells of a
    // row are streamed in the order of the columns: source, target, options, text. A column's type
    // must be the one QFETCH names, or the fetch fails at run time.
    void plans_data() {
        QTest::addColumn<Tree>("source");
        QTest::addColumn<Tree>("target");
        QTest::addColumn<TMirrorOptions>("options");
        QTest::addColumn<QStringList>("text");
        // 13:00 on the same day: far enough to count as later to the minute, but not as a later
        // day.
        const QDateTime later = kNoon.addSecs(3600);
        QTest::newRow("same size and time")
            << Tree{F("a", 10, kNoon)} << Tree{F("a", 10, kNoon)} << kPlain
            << QStringList{"Nothing to do: 1 file up to date"};
        // The folders come before every copy although "a" leads the source, because a copy into
        // d/e needs d and then d/e to exist. The total is 1024 + 2048 = 3072 bytes, shown as 3.0
        // KiB.
        QTest::newRow("missing file, missing folder with its file, parent first")
            << Tree{F("a", 1024), D("d"), D("d/e"), F("d/e/f", 2048)} << Tree{} << kPlain
            << QStringList{"create folder d", "create folder d/e", "copy a (missing, 1.0 KiB)",
                           "copy d/e/f (missing, 2.0 KiB)",
                           "2 folders to create, 2 files to copy (3.0 KiB: 2 missing, 0 newer, 0 "
                           "different), 0 up to date"};
        QTest::newRow("source newer")
            << Tree{F("a", 10, later)} << Tree{F("a", 10, kNoon)} << kPlain
            << QStringList{"copy a (newer, 10 B)",
                           "0 folders to create, 1 file to copy (10 B: 0 missing, 1 newer, 0 "
                           "different), 0 up to date"};
        // A copy is always later than its source: that alone is no reason to copy again.
        QTest::newRow("target later, same size: the copy")
            << Tree{F("a", 10, kNoon)} << Tree{F("a", 10, later)} << kPlain
            << QStringList{"Nothing to do: 1 file up to date"};
        // The target's later time does not protect it once the sizes differ. The bytes shown are
        // the source's 10, what would be sent, not the target's 12.
        QTest::newRow("target later, sizes differ")
            << Tree{F("a", 10, kNoon)} << Tree{F("a", 12, later)} << kPlain
            << QStringList{"copy a (different, 10 B)",
                           "0 folders to create, 1 file to copy (10 B: 0 missing, 0 newer, 1 "
                           "different), 0 up to date"};
        // The same trees as the row above: with newer only, a difference in size is no longer a
        // reason, and the file counts as up to date.
        QTest::newRow("newer only: sizes differ, target later")
            << Tree{F("a", 10, kNoon)} << Tree{F("a", 12, later)} << Options(true, false, false)
            << QStringList{"Nothing to do: 1 file up to date"};
        QTest::newRow("newer only: no times, nothing is newer")
            << Tree{F("a", 10)} << Tree{F("a", 12)} << Options(true, false, false)
            << QStringList{"Nothing to do: 1 file up to date"};
        QTest::newRow("newer only: a missing file is still copied")
            << Tree{F("a", 10, kNoon)} << Tree{} << Options(true, false, false)
            << QStringList{"copy a (missing, 10 B)",
                           "0 folders to create, 1 file to copy (10 B: 1 missing, 0 newer, 0 "
                           "different), 0 up to date"};
        QTest::newRow("size only: source newer, same size")
            << Tree{F("a", 10, later)} << Tree{F("a", 10, kNoon)} << Options(false, true, false)
            << QStringList{"Nothing to do: 1 file up to date"};
        // An unknown size never counts as equal, so the file is copied. It adds nothing to the
        // total, which is why the line says "size unknown" and the summary 0 B.
        QTest::newRow("size only: a size unknown")
            << Tree{F("a", -1, kNoon)} << Tree{F("a", 10, kNoon)} << Options(false, true, false)
            << QStringList{"copy a (different, size unknown)",
                           "0 folders to create, 1 file to copy (0 B: 0 missing, 0 newer, 1 "
                           "different), 0 up to date"};
        // A LIST date shows minutes: 30 s later within its minute is not later.
        QTest::newRow("LIST minute against MLSD seconds in it")
            << Tree{F("a", 10, kNoon, P::Minutes)} << Tree{F("a", 10, kNoon.addSecs(30))} << kPlain
            << QStringList{"Nothing to do: 1 file up to date"};
        // 12:01 against 12:00:30, which lies in minute 12:00: only 30 s apart, yet later even at
        // the coarser precision.
        QTest::newRow("LIST minute after the MLSD time's minute")
            << Tree{F("a", 10, kNoon.addSecs(60), P::Minutes)}
            << Tree{F("a", 10, kNoon.addSecs(30))} << kPlain
            << QStringList{"copy a (newer, 10 B)",
                           "0 folders to create, 1 file to copy (10 B: 0 missing, 1 newer, 0 "
                           "different), 0 up to date"};
        // The coarse time is on the target this time: 12:01:01 lies in minute 12:01, after the
        // 12:00 listed there.
        QTest::newRow("MLSD second after a LIST minute")
            << Tree{F("a", 10, kNoon.addSecs(61))} << Tree{F("a", 10, kNoon, P::Minutes)} << kPlain
            << QStringList{"copy a (newer, 10 B)",
                           "0 folders to create, 1 file to copy (10 B: 0 missing, 1 newer, 0 "
                           "different), 0 up to date"};
        // "Dec  1  2026" is a whole day: a target copied at noon that day is not older.
        QTest::newRow("LIST day against a time that day")
            << Tree{F("a", 10, QDateTime(kNoon.date(), QTime(0, 0), Qt::UTC), P::Days)}
            << Tree{F("a", 10, kNoon)} << kPlain << QStringList{"Nothing to do: 1 file up to date"};
        // Midnight on 2 December against noon on 1 December: the next day, so newer even when only
        // days are compared.
        QTest::newRow("LIST day after the target's day")
            << Tree{F("a", 10, QDateTime(kNoon.date().addDays(1), QTime(0, 0), Qt::UTC), P::Days)}
            << Tree{F("a", 10, kNoon)} << kPlain
            << QStringList{"copy a (newer, 10 B)",
                           "0 folders to create, 1 file to copy (10 B: 0 missing, 1 newer, 0 "
                           "different), 0 up to date"};
        // One side without a time is enough to rule out a comparison of times, and the equal sizes
        // then decide.
        QTest::newRow("no times: sizes agree")
            << Tree{F("a", 10)} << Tree{F("a", 10, kNoon)} << kPlain
            << QStringList{"Nothing to do: 1 file up to date"};
        QTest::newRow("no time and no size: a name proves nothing")
            << Tree{F("a", -1)} << Tree{F("a", 10, kNoon)} << kPlain
            << QStringList{"copy a (different, size unknown)",
                           "0 folders to create, 1 file to copy (0 B: 0 missing, 0 newer, 1 "
                           "different), 0 up to date"};
        // The three kept entries are old, old/x and y: a folder counts as well as what is in it.
        // They appear only in the summary, without a line each.
        QTest::newRow("extras kept without the option")
            << Tree{F("a", 1, kNoon)} << Tree{F("a", 1, kNoon), D("old"), F("old/x", 1), F("y", 1)}
            << kPlain
            << QStringList{"Nothing to do: 1 file up to date, 3 entries only on the target kept"};
        // A server refuses to remove a folder that still has entries, so old waits for both
        // old/deep and old/y.
        QTest::newRow("extras deleted deepest first, a folder after its content")
            << Tree{F("a", 1, kNoon)} << Tree{F("a", 1, kNoon),   D("old"),      D("old/deep"),
                                              F("old/deep/x", 1), F("old/y", 1), F("z", 1)}
            << kDelete
            << QStringList{"delete old/deep/x",
                           "delete folder old/deep",
                           "delete old/y",
                           "delete folder old",
                           "delete z",
                           "0 folders to create, 0 files to copy, 5 entries to delete, 1 up to "
                           "date"};
        QTest::newRow("letter case counts")
            << Tree{F("A.txt", 1, kNoon)} << Tree{F("a.txt", 1, kNoon)} << kDelete
            << QStringList{"copy A.txt (missing, 1 B)", "delete a.txt",
                           "0 folders to create, 1 file to copy (1 B: 1 missing, 0 newer, 0 "
                           "different), 1 entry to delete, 0 up to date"};
        // Six paths are skipped: a.tmp, d/b.tmp, .git and .git/x from the source, d/old.tmp and
        // .git/y from the target. The .git on both sides counts once. Deletion is on, yet the
        // target's skipped entries are not extras to delete.
        QTest::newRow("skipped by name at any depth, a folder with its tree, on both sides")
            << Tree{F("a.tmp", 1),      D("d"),    F("d/b.tmp", 1),
                    F("d/c", 1, kNoon), D(".git"), F(".git/x", 1)}
            << Tree{D("d"), F("d/c", 1, kNoon), F("d/old.tmp", 1), D(".git"), F(".git/y", 1)}
            << Options(false, false, true, {"*.tmp", ".git"})
            << QStringList{"Nothing to do: 1 file up to date, 6 skipped"};
        // A pattern with a slash is matched from the root, so src/logs/b is still copied. The
        // folder logs itself is not matched, only logs/a in it, hence one skipped.
        QTest::newRow("skipped by path")
            << Tree{D("logs"), F("logs/a", 1), D("src"), D("src/logs"), F("src/logs/b", 1)}
            << Tree{D("logs"), D("src")} << Options(false, false, false, {"logs/*"})
            << QStringList{"create folder src/logs", "copy src/logs/b (missing, 1 B)",
                           "1 folder to create, 1 file to copy (1 B: 1 missing, 0 newer, 0 "
                           "different), 0 up to date, 1 skipped"};
        // Nothing under a clash is touched: deleting the target's folder to copy a file was
        // not asked for.
        QTest::newRow("file against folder: a conflict, nothing below it deleted")
            << Tree{F("x", 5, kNoon), D("y"), F("y/in", 1)}
            << Tree{D("x"), F("x/keep", 1), F("y", 3)} << kDelete
            << QStringList{"conflict x: a file on one side, a folder on the other",
                           "conflict y: a file on one side, a folder on the other",
                           "0 folders to create, 0 files to copy, 2 conflicts, 0 up to date"};
        // The link "old" differs in size, 7 against 4096, and is a day newer than the target's
        // file. Either would have a plain file copied, but a link is judged only by whether the
        // target has the name.
        QTest::newRow("a link the target lacks is copied, one it has is left")
            << Tree{L("new", 7), L("old", 7)} << Tree{F("old", 4096, kNoon.addDays(-1))} << kPlain
            << QStringList{"copy new (missing, 7 B)",
                           "0 folders to create, 1 file to copy (7 B: 1 missing, 0 newer, 0 "
                           "different), 1 up to date"};
    }

    void plans() {
        QFETCH(Tree, source);
        QFETCH(Tree, target);
        QFETCH(TMirrorOptions, options);
        QFETCH(QStringList, text);
        // The whole list is compared, so the order of the lines and their exact wording are part
        // of what each row checks.
        QCOMPARE(MirrorPlanText(PlanMirror(source, target, options)), text);
    }

    // Checks the plan's fields directly, where plans() sees only their text. One file stands for
    // each reason: a is missing, b is a day newer at the same size, c differs in size at the same
    // time.
    void countsAndBytes() {
        const Tree source{F("a", 100), F("b", 200, kNoon.addDays(1)), F("c", 300, kNoon)};
        const Tree target{F("b", 200, kNoon), F("c", 1, kNoon), F("gone", 5)};
        const TMirrorPlan plan = PlanMirror(source, target, kDelete);
        QCOMPARE(plan.CountOf(TMirrorReason::Missing), 1);
        QCOMPARE(plan.CountOf(TMirrorReason::Newer), 1);
        QCOMPARE(plan.CountOf(TMirrorReason::Different), 1);
        // 100 + 200 + 300, the source's sizes in full, even where the target already has a file of
        // that name.
        QCOMPARE(plan.CopyBytes, qint64(600));
        QCOMPARE(plan.Deletions, (QList<TMirrorDeletion>{{"gone", false}}));
        // An extra is counted here as well as listed among the deletions.
        QCOMPARE(plan.Extras, 1);
        QVERIFY(!plan.Empty());
    }

    void skipPatterns_data() {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("skips");
        QTest::newRow("name at the root") << QStringList{"*.bak"} << "a.bak" << true;
        QTest::newRow("name deep down") << QStringList{"*.bak"} << "x/y/a.bak" << true;
        // A pattern that matches a folder's name takes everything below that folder, at whatever
        // depth it lies.
        QTest::newRow("under a skipped folder") << QStringList{"cache"} << "x/cache/a" << true;
        QTest::newRow("part of a name is no match")
            << QStringList{"cache"} << "x/cached/a" << false;
        QTest::newRow("case counts") << QStringList{"*.BAK"} << "a.bak" << false;
        // Everything below x is skipped, not just its direct children.
        QTest::newRow("path from the root") << QStringList{"x/*"} << "x/a/b" << true;
        QTest::newRow("path elsewhere") << QStringList{"x/*"} << "y/x/a" << false;
        // An empty line in a skip list must not turn into a pattern that matches something.
        QTest::newRow("blank pattern ignored") << QStringList{"  "} << "a" << false;
        // A pattern without a slash is held against the name a.c, not the path d/a.c, so "?" has
        // just the "a" to match.
        QTest::newRow("question mark") << QStringList{"?.c"} << "d/a.c" << true;
    }
    void skipPatterns() {
        QFETCH(QStringList, patterns);
        QFETCH(QString, path);
        QFETCH(bool, skips);
        QCOMPARE(MirrorSkips(patterns, path), skips);
    }
};

// Planning works on plain values, so the test needs no display. The .moc include below has to stay
// after the class, since Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestMirrorPlan)
#include "tst_mirror_plan.moc"
