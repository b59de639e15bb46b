// Two folders compared entry by entry: every rule of sameness as a row of one table; the
// entries read from listings, with the exact times MDTM found in place of yearless dates.
#include "mainwindow/compare.h"
#include "mainwindow/compare_listing.h"

#include <QtTest>

namespace {

const QDateTime kNoon(QDate(2026, 12, 1), QTime(12, 0, 0), Qt::UTC);

TCompareEntry File(const QString& name, qint64 size, const QDateTime& time = {},
                   bool seconds = true) {
    return {name, false, size, time, seconds};
}

QString Marks(const QList<TCompareMark>& marks) {
    QStringList texts;
    for (const TCompareMark mark : marks)
        texts << CompareMarkText(mark);
    return texts.join(u',');
}

} // namespace

Q_DECLARE_METATYPE(TCompareEntry)

class TestCompare : public QObject {
    Q_OBJECT

private slots:
    void pairs_data() {
        QTest::addColumn<TCompareEntry>("left");
        QTest::addColumn<TCompareEntry>("right");
        QTest::addColumn<QString>("marks"); // left's, right's
        const QDateTime later = kNoon.addSecs(30);
        QTest::newRow("size and time agree")
            << File("a", 10, kNoon) << File("a", 10, kNoon) << "same,same";
        QTest::newRow("sizes differ")
            << File("a", 10, kNoon) << File("a", 11, kNoon) << "different,different";
        QTest::newRow("right newer")
            << File("a", 10, kNoon) << File("a", 10, later) << "different,newer";
        QTest::newRow("left newer, sizes differ")
            << File("a", 99, kNoon.addDays(1)) << File("a", 10, kNoon) << "newer,different";
        // A LIST date shows minutes: 30 s apart in one minute is the same time.
        QTest::newRow("seconds unseen on one side")
            << File("a", 10, kNoon, false) << File("a", 10, later) << "same,same";
        QTest::newRow("a minute apart without seconds")
            << File("a", 10, kNoon, false) << File("a", 10, kNoon.addSecs(60)) << "different,newer";
        QTest::newRow("no time: size decides")
            << File("a", 10) << File("a", 10, kNoon) << "same,same";
        QTest::newRow("no time, sizes differ")
            << File("a", 10) << File("a", 12) << "different,different";
        QTest::newRow("no size: time decides")
            << File("a", -1, kNoon) << File("a", 10, kNoon) << "same,same";
        QTest::newRow("nothing to compare")
            << File("a", -1) << File("a", 10, kNoon) << "different,different";
        QTest::newRow("two folders") << TCompareEntry{"d", true, -1, {}, false}
                                     << TCompareEntry{"d", true, 4096, kNoon, true} << "same,same";
        QTest::newRow("folder and file")
            << TCompareEntry{"d", true, -1, {}, false} << File("d", 1) << "different,different";
    }
    void pairs() {
        QFETCH(TCompareEntry, left);
        QFETCH(TCompareEntry, right);
        QFETCH(QString, marks);
        const TCompareResult result = CompareFolders({left}, {right});
        QCOMPARE(Marks(result.Left) + u',' + Marks(result.Right), marks);
    }

    void namesMatchExactlyAndInAnyOrder() {
        const QList<TCompareEntry> left{File("b", 1, kNoon), File("A", 1, kNoon),
                                        File("only left", 1)};
        const QList<TCompareEntry> right{File("a", 1, kNoon), File("b", 2, kNoon),
                                         File("only right", 5)};
        const TCompareResult result = CompareFolders(left, right);
        QCOMPARE(Marks(result.Left), QStringLiteral("different,only here,only here"));
        QCOMPARE(Marks(result.Right), QStringLiteral("only here,different,only here"));
    }

    void namesWantingExactTime() {
        QList<TListedEntry> entries;
        for (const char* line : {"-rw-r--r-- 1 u g 5 Dec  1 12:00 recent.txt",
                                 "-rw-r--r-- 1 u g 5 Dec  1  2019 old.txt",
                                 "drwxr-xr-x 2 u g 4096 Dec  1 12:00 folder",
                                 "lrwxrwxrwx 1 u g 7 Dec  1 12:00 link -> recent.txt",
                                 "-rw-r--r-- 1 u g 5 Nov 30 23:59 also recent"})
            entries << *ListedEntryFromLine(ftpstUNIX, QString::fromLatin1(line));
        TListedEntry machine;
        machine.Name = "from MLSD";
        machine.Date = LocalDateText(kNoon);
        machine.Modified = kNoon;
        entries << machine;
        QCOMPARE(NamesWantingExactTime(entries), QStringList({"recent.txt", "also recent"}));
    }

    // Two files of one size, the left one changed an hour before the right: the yearless LIST
    // date alone cannot tell them apart (no time, the sizes agree: "same"); with the times MDTM
    // found, the right one is newer. A found time counts to the second.
    void exactTimesDecide() {
        const TListedEntry left = *ListedEntryFromLine(
            ftpstUNIX, QStringLiteral("-rw-r--r-- 1 u g 5 Dec  1 11:00 a.txt"));
        TListedEntry right;
        right.Name = "a.txt";
        right.Bytes = 5;
        right.Modified = kNoon;
        const TCompareResult listed =
            CompareFolders(CompareEntriesOf({left}, {}), CompareEntriesOf({right}, {}));
        QCOMPARE(Marks(listed.Left) + u',' + Marks(listed.Right), QStringLiteral("same,same"));
        const TModifiedTimes exact{{"a.txt", kNoon.addSecs(-3600)}};
        const TCompareResult found =
            CompareFolders(CompareEntriesOf({left}, exact), CompareEntriesOf({right}, {}));
        QCOMPARE(Marks(found.Left) + u',' + Marks(found.Right), QStringLiteral("different,newer"));
        const TCompareEntry seconds = CompareEntryOf(left, {{"a.txt", kNoon.addSecs(7)}});
        QCOMPARE(seconds.Modified, kNoon.addSecs(7));
        QVERIFY(seconds.TimeHasSeconds);
        QCOMPARE(seconds.Size, 5);
        QVERIFY(!CompareEntryOf(left, {}).TimeHasSeconds);
    }
};

QTEST_GUILESS_MAIN(TestCompare)
#include "tst_compare.moc"
