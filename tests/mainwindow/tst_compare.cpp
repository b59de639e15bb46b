// Two folders compared entry by entry: every rule of sameness as a row of one table.
#include "mainwindow/compare.h"

#include <QtTest>

namespace {

// A fixed moment in UTC keeps the machine's time zone and its clock changes out of the results.
const QDateTime kNoon(QDate(2026, 12, 1), QTime(12, 0, 0), Qt::UTC);

// Builds a file entry. Without a time argument the QDateTime is invalid, which stands for an
// unknown time; a size of -1 stands for an unknown size.
TCompareEntry File(const QString& name, qint64 size, const QDateTime& time = {},
                   TTimePrecision precision = TTimePrecision::Seconds) {
    return {name, false, size, time, precision};
}

constexpr TTimePrecision kMinutes = TTimePrecision::Minutes;
constexpr TTimePrecision kDays = TTimePrecision::Days;

// Joins the marks in the order of the list, so a test can check number, order and kind of marks in
// one string.
QString Marks(const QList<TCompareMark>& marks) {
    QStringList texts;
    for (const TCompareMark mark : marks)
        texts << CompareMarkText(mark);
    return texts.join(u',');
}

} // namespace

Q_DECLARE_METATYPE(TCompareEntry)
Q_DECLARE_METATYPE(TListedEntry)

class TestCompare : public QObject {
    Q_OBJECT

private slots:
    void pairs_data() {
        QTest::addColumn<TCompareEntry>("left");
        QTest::addColumn<TCompareEntry>("right");
        QTest::addColumn<QString>("marks"); // left's, right's
        // Half a minute after noon is still 12:00 on a clock without seconds, yet later on one
        // that shows them.
        const QDateTime later = kNoon.addSecs(30);
        QTest::newRow("size and time agree")
            << File("a", 10, kNoon) << File("a", 10, kNoon) << "same,same";
        QTest::newRow("sizes differ")
            << File("a", 10, kNoon) << File("a", 11, kNoon) << "different,different";
        // Only the later side is called newer; the older one is just different.
        QTest::newRow("right newer")
            << File("a", 10, kNoon) << File("a", 10, later) << "different,newer";
        // A size difference does not hide which side is newer.
        QTest::newRow("left newer, sizes differ")
            << File("a", 99, kNoon.addDays(1)) << File("a", 10, kNoon) << "newer,different";
        // A LIST date shows minutes: 30 s apart in one minute is the same time.
        QTest::newRow("seconds unseen on one side")
            << File("a", 10, kNoon, kMinutes) << File("a", 10, later) << "same,same";
        // 60 s later is 12:01, the first moment outside the minute that the left entry covers.
        QTest::newRow("a minute apart without seconds")
            << File("a", 10, kNoon, kMinutes) << File("a", 10, kNoon.addSecs(60))
            << "different,newer";
        // "Dec  1  2026": the whole day, on the server's clock.
        const QDateTime day(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
        // The left entry covers 00:00:00 to 23:59:59 of its day, and the right one, at 12:59:59,
        // falls inside.
        QTest::newRow("a date without a clock holds its day")
            << File("a", 10, day, kDays) << File("a", 10, kNoon.addSecs(3599)) << "same,same";
        // Midnight of the next day no longer belongs to the day: the span includes its start but
        // not its end.
        QTest::newRow("the day after a date without a clock")
            << File("a", 10, day, kDays) << File("a", 10, day.addDays(1)) << "different,newer";
        // The coarse date is on the right this time, so the rule has to work from either side.
        // 23:59:59 lies one second before its span.
        QTest::newRow("the last second before a date's day")
            << File("a", 10, day.addSecs(-1)) << File("a", 10, day, kDays) << "different,newer";
        // A site an hour ahead of UTC: its day starts at 23:00 UTC the day before.
        QTest::newRow("a day on a clock ahead of UTC")
            << File("a", 10, day.addSecs(-3600), kDays) << File("a", 10, day.addSecs(-1800))
            << "same,same";
        // Noon lies within the day, so neither side is newer and only the sizes, 10 and 11, make
        // the difference.
        QTest::newRow("sizes differ within the day")
            << File("a", 10, day, kDays) << File("a", 11, kNoon) << "different,different";
        QTest::newRow("two minutes apart, both without seconds")
            << File("a", 10, kNoon, kMinutes) << File("a", 10, kNoon.addSecs(120), kMinutes)
            << "different,newer";
        // With a time missing on one side the times cannot disagree, and equal sizes are enough.
        QTest::newRow("no time: size decides")
            << File("a", 10) << File("a", 10, kNoon) << "same,same";
        QTest::newRow("no time, sizes differ")
            << File("a", 10) << File("a", 12) << "different,different";
        QTest::newRow("no size: time decides")
            << File("a", -1, kNoon) << File("a", 10, kNoon) << "same,same";
        // The left entry has neither size nor time. With nothing to confirm sameness, the pair
        // counts as different.
        QTest::newRow("nothing to compare")
            << File("a", -1) << File("a", 10, kNoon) << "different,different";
        // The unequal sizes and the missing time must not matter: two folders of one name are the
        // same.
        QTest::newRow("two folders") << TCompareEntry{"d", true, -1, {}, kMinutes}
                                     << TCompareEntry{"d", true, 4096, kNoon} << "same,same";
        QTest::newRow("folder and file")
            << TCompareEntry{"d", true, -1, {}, kMinutes} << File("d", 1) << "different,different";
    }
    void pairs() {
        QFETCH(TCompareEntry, left);
        QFETCH(TCompareEntry, right);
        QFETCH(QString, marks);
        // Each side holds one entry, and both names agree in every row, so the marks show the
        // comparison and not the pairing.
        const TCompareResult result = CompareFolders({left}, {right});
        QCOMPARE(Marks(result.Left) + u',' + Marks(result.Right), marks);
    }

    void namesMatchExactlyAndInAnyOrder() {
        const QList<TCompareEntry> left{File("b", 1, kNoon), File("A", 1, kNoon),
                                        File("only left", 1)};
        const QList<TCompareEntry> right{File("a", 1, kNoon), File("b", 2, kNoon),
                                         File("only right", 5)};
        const TCompareResult result = CompareFolders(left, right);
        // Marks come back in the order of each side's own list. The two "b" entries meet although
        // they stand at different places, and their sizes 1 and 2 differ. "A" and "a" do not meet,
        // so each is only here.
        QCOMPARE(Marks(result.Left), QStringLiteral("different,only here,only here"));
        QCOMPARE(Marks(result.Right), QStringLiteral("only here,different,only here"));
    }

    // What the comparison takes from a pane's entry: "now" is 2026-12-10 12:00 UTC.
    void entryOf_data() {
        QTest::addColumn<TListedEntry>("listed");
        QTest::addColumn<QString>("compared"); // folder, size, UTC time, precision
        // Builds a pane's entry. Leaving out the modified time makes it invalid, so the date text
        // is all there is to read.
        const auto listed = [](TEntryKind kind, qint64 bytes, const QString& date,
                               const QDateTime& modified = {},
                               TTimePrecision precision = TTimePrecision::Seconds) {
            TListedEntry e;
            e.Name = "x";
            e.Kind = kind;
            e.Bytes = bytes;
            e.Date = date;
            e.Modified = modified;
            e.ModifiedPrecision = precision;
            return e;
        };
        // This local name hides the File() helper above within this function.
        const auto File = TEntryKind::File;
        // The entry's own time wins over the date text: 12:00:07 is kept although the text says
        // 13:00.
        QTest::newRow("mlsd time kept") << listed(File, 5, "2026-12-01 13:00", kNoon.addSecs(7))
                                        << "file 5 2026-12-01T12:00:07Z s";
        QTest::newRow("list time, no offset")
            << listed(File, 5, "Dec  1 12:00") << "file 5 2026-12-01T12:00:00Z m";
        // The text has no year. 12 December 08:00 is 44 hours after "now", too far ahead for a
        // file's date, so 2025 is taken.
        QTest::newRow("list time more than a day ahead is last year's")
            << listed(File, 5, "Dec 12 08:00") << "file 5 2025-12-12T08:00:00Z m";
        // Only 20 hours ahead of "now", so the year stays 2026.
        QTest::newRow("list time within a day ahead is this year's")
            << listed(File, 5, "Dec 11 08:00") << "file 5 2026-12-11T08:00:00Z m";
        QTest::newRow("list date with a year")
            << listed(File, 5, "Jun  1  2024") << "file 5 2024-06-01T00:00:00Z d";
        // Reading the text again would give 1 June. The time already worked out, 23:00 UTC on 31
        // May, must be kept together with its precision of a day.
        QTest::newRow("date the site's offset already read")
            << listed(File, 5, "2024-06-01 01:00",
                      QDateTime(QDate(2024, 5, 31), QTime(23, 0), Qt::UTC), kDays)
            << "file 5 2024-05-31T23:00:00Z d";
        QTest::newRow("no date") << listed(File, -1, "") << "file -1 none s";
        // Unreadable text gives no time, just as an empty one does, and the size is still taken
        // over.
        QTest::newRow("not a date") << listed(File, 3, "yesterday") << "file 3 none s";
        QTest::newRow("folder") << listed(TEntryKind::Folder, 4096, "") << "folder 4096 none s";
        QTest::newRow("link is a file") << listed(TEntryKind::Link, 7, "") << "file 7 none s";
    }
    void entryOf() {
        QFETCH(TListedEntry, listed);
        QFETCH(QString, compared);
        // Passing "now" in keeps the choice of year the same whenever the test runs.
        const QDateTime now(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);
        const TCompareEntry e = CompareEntryOf(listed, now);
        // Indexed by the enum's value below, so the order here must follow that of TTimePrecision.
        const char* precision[] = {"s", "m", "d"};
        // One string holds all the fields, so a failing row shows them together. A UTC time prints
        // with a closing Z, which also checks that the result is in UTC.
        const QString seen =
            QStringLiteral("%1 %2 %3 %4")
                .arg(e.IsFolder ? "folder" : "file")
                .arg(e.Size)
                .arg(e.Modified.isValid() ? e.Modified.toString(Qt::ISODate) : "none")
                .arg(precision[int(e.Precision)]);
        QCOMPARE(e.Name, QString("x"));
        QCOMPARE(seen, compared);
    }
};

QTEST_GUILESS_MAIN(TestCompare)
#include "tst_compare.moc"
