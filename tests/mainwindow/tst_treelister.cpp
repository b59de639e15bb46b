// The tree lister against a scripted server that misbehaves: a session reset in the middle of
// the walk, a server that goes silent on a CWD, and listings with names that cannot go into a
// command or lines that are no entries. Each walk ends once, within the engine's bounds, and
// the session's own handlers come back.

#include "engine/ftp.h"
#include "mainwindow/treelister.h"
#include "tests/mainwindow/walkharness.h"
#include "tests/support/fakeftpserver.h"
#include "tests/support/fakesession.h"
#include "tests/support/waituntil.h"

#include <QTest>

namespace {

// Caps the login wait and the walk wait in WalkTree separately, so a walk that never reports fails
// the test instead of hanging it.
constexpr int kWaitMs = 10000;

// Calls is a count rather than a flag so that a second OnDone for the same walk shows up; Ok keeps
// the result of the latest call.
struct TWalked {
    int Calls = 0;
    bool Ok = false;
};

// A logged-in session on the tree's server, then a walk of `root` to its end.
bool WalkTree(FakeFtpServer& server, TFtp& ftp, TTreeLister& lister, TWalked& walked,
              const QString& root = "/") {
    AimAtFakeServer(ftp, server, "/");
    bool loggedIn = false;
    ftp.OnLoggedIn = [&](QObject*) { loggedIn = true; };
    ftp.Connect();
    if (!WaitUntil([&] { return loggedIn; }, kWaitMs))
        return false;
    // This handler stays on the lister after WalkTree returns and writes to the caller's struct,
    // which is how a late second call would still be counted.
    lister.OnDone = [&](bool ok) {
        ++walked.Calls;
        walked.Ok = ok;
    };
    // True means only that the walk started and ended. Whether it succeeded is in walked.Ok, which
    // the callers check separately.
    return lister.Start(root) && WaitUntil([&] { return walked.Calls > 0; }, kWaitMs);
}

} // namespace

// The first three tests drive a whole walk through WalkTree. The last two call ListedTimeUtc and
// TreePath directly, with rows from the _data slot of the same name and no server.
class TestTreeLister : public QObject {
    Q_OBJECT
private slots:
    void resetMidWalkEndsItOnce();
    void silentServerEndsWithinTheReplyBound();
    void unusableNamesAndNonEntriesPassedOver();
    void listedTimes_data();
    void listedTimes();
    void pathsBelowARoot_data();
    void pathsBelowARoot();
};

void TestTreeLister::resetMidWalkEndsItOnce() {
    FakeFtpServer server;
    FakeTree tree(server);
    tree.AddFolder("/", "a");
    tree.AddFolder("/", "b");
    tree.AddFile("/a", "x");
    // The name b comes from the root listing, so the connection drops after the walk has begun and
    // in place of a reply to its CWD.
    server.On("CWD /b", [](FakeFtpServer& s, const QByteArray&) { s.CloseControl(); });
    TFtp ftp;
    int ownQuits = 0;
    // Set before the lister exists, so this is the owner's handler that must be in place again
    // after the walk.
    ftp.OnFtpQuit = [&](QObject*) { ++ownQuits; };
    TTreeLister lister(ftp);
    TWalked walked;
    QVERIFY(WalkTree(server, ftp, lister, walked));
    QVERIFY(!walked.Ok);
    QCOMPARE(lister.Error(), QStringLiteral("The connection was lost"));
    // Whatever the session's end still had posted has run: no second OnDone, and the
    // owner's handler is back.
    QCoreApplication::processEvents();
    QCOMPARE(walked.Calls, 1);
    QVERIFY(!lister.Running());
    // The reset itself may already have raised the count, so the check is for one more than now
    // rather than for a fixed total.
    const int quitsSoFar = ownQuits;
    QVERIFY(ftp.OnFtpQuit != nullptr);
    ftp.OnFtpQuit(&ftp);
    QCOMPARE(ownQuits, quitsSoFar + 1);
}

void TestTreeLister::silentServerEndsWithinTheReplyBound() {
    FakeFtpServer server;
    FakeTree tree(server);
    tree.AddFolder("/", "quiet");
    // An empty handler sends no reply and leaves the connection open, so only a timeout can end
    // the walk.
    server.On("CWD /quiet", [](FakeFtpServer&, const QByteArray&) {});
    TFtp ftp;
    // Far below kWaitMs, so the session's own reply timeout ends the walk before WalkTree gives up
    // waiting.
    ftp.SetReplyTimeoutMs(300);
    TTreeLister lister(ftp);
    TWalked walked;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(WalkTree(server, ftp, lister, walked));
    QVERIFY(!walked.Ok);
    QCOMPARE(lister.Error(), QStringLiteral("The connection was lost"));
    // The clock also covers the login. The limit lies well above the 300 ms timeout and below the
    // 10000 ms wait.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestTreeLister::unusableNamesAndNonEntriesPassedOver() {
    FakeFtpServer server;
    FakeTree tree(server);
    // Of these seven lines two become entries and one counts as an unusable name; the other four
    // are dropped without being counted.
    tree.Folders["/"] = {"total 12",
                         "this is no listing line",
                         FakeTree::FileLine("good.txt"),
                         FakeTree::FileLine("a/b"),
                         FakeTree::FolderLine("."),
                         FakeTree::FolderLine(".."),
                         "lrwxrwxrwx   1 ftp      ftp             4 Jan  1  2024 ln -> /etc"};
    TFtp ftp;
    TTreeLister lister(ftp);
    TWalked walked;
    QVERIFY(WalkTree(server, ftp, lister, walked));
    QVERIFY2(walked.Ok, qPrintable(lister.Error()));
    QStringList paths;
    // The suffix puts the kind into the same comparison as the path. It also shows that the link's
    // path is "ln", without its target.
    for (const TTreeEntry& e : lister.Entries())
        paths << e.Path + (e.Kind == TEntryKind::Link ? " (link)" : "");
    QCOMPARE(paths, (QStringList{"good.txt", "ln (link)"}));
    QCOMPARE(lister.UnusableNames(), 1);
    // The link was not entered: no CWD went anywhere but the root.
    QCOMPARE(server.Commands().filter(QRegularExpression("^CWD ")),
             (QStringList{"CWD /", "CWD /"}));
}

void TestTreeLister::listedTimes_data() {
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<int>("precision");
    const int minutes = int(TTimePrecision::Minutes);
    const int days = int(TTimePrecision::Days);
    // The listing gives no year. 4 March is before the fixed 1 June 2026 of listedTimes, so the
    // year is 2026.
    QTest::newRow("this year, a clock on UTC")
        << "Mar  4 05:06" << 0 << QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC) << minutes;
    // The offset is in minutes ahead of UTC and is subtracted: 05:06 less 60 minutes is 04:06.
    QTest::newRow("a clock an hour ahead")
        << "Mar  4 05:06" << 60 << QDateTime(QDate(2026, 3, 4), QTime(4, 6), Qt::UTC) << minutes;
    // Later than now on the server's clock: last year's.
    QTest::newRow("a date still to come is last year's")
        << "Dec 31 23:00" << 0 << QDateTime(QDate(2025, 12, 31), QTime(23, 0), Qt::UTC) << minutes;
    // A year stands where the time would be, so the result is midnight with a precision of days.
    QTest::newRow("another year: the day only")
        << "Mar  4  2021" << 0 << QDateTime(QDate(2021, 3, 4), QTime(0, 0), Qt::UTC) << days;
    // The two-digit year 98 reads as 1998, and 03:45PM becomes 15:45.
    QTest::newRow("a Windows date")
        << "01-15-98  03:45PM" << 0 << QDateTime(QDate(1998, 1, 15), QTime(15, 45), Qt::UTC)
        << minutes;
    // Text that holds no date gives a null QDateTime, and the precision is still set, to days.
    QTest::newRow("no date") << "<DIR>" << 0 << QDateTime() << days;
}
void TestTreeLister::listedTimes() {
    QFETCH(QString, date);
    QFETCH(int, offset);
    QFETCH(QDateTime, utc);
    QFETCH(int, precision);
    // A fixed present keeps the expected years right whatever day the test runs.
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    // No row expects Seconds, so a call that left the precision unset would fail.
    TTimePrecision got = TTimePrecision::Seconds;
    QCOMPARE(ListedTimeUtc(date, offset, now, got), utc);
    QCOMPARE(int(got), precision);
}

void TestTreeLister::pathsBelowARoot_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("path");
    QTest::newRow("the root itself") << "/"
                                     << ""
                                     << "/";
    QTest::newRow("below the root") << "/"
                                    << "a/b"
                                    << "/a/b";
    QTest::newRow("a folder") << "/pub"
                              << "a"
                              << "/pub/a";
    // Every trailing slash goes before the join, so "/pub//" and "a" give "/pub/a".
    QTest::newRow("trailing separators") << "/pub//"
                                         << "a"
                                         << "/pub/a";
    // With nothing to append the trailing slash still goes, while the root "/" in the first row
    // keeps its only one.
    QTest::newRow("a folder itself") << "/pub/"
                                     << ""
                                     << "/pub";
}
void TestTreeLister::pathsBelowARoot() {
    QFETCH(QString, root);
    QFETCH(QString, relative);
    QFETCH(QString, path);
    QCOMPARE(TreePath(root, relative), path);
}

QTEST_GUILESS_MAIN(TestTreeLister)
#include "tst_treelister.moc"
