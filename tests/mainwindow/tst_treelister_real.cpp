// The tree lister against each real server program: every entry below a root with its path,
// kind, size and time, over passive listings (MLSD where offered) and active ones (LIST); a
// folder the server refuses ends the walk; the entry and depth bounds hold.

#include "engine/ftp.h"
#include "mainwindow/treelister.h"
#include "tests/support/ftpservers.h"
#include "tests/support/realsession.h"

#include <QFile>
#include <QMap>
#include <QTest>
#include <sys/stat.h>

namespace {

const QDateTime kStamp(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

void AddKinds(bool withPyftpdlib = true) {
    QTest::addColumn<FtpServerKind>("kind");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("active");
    const struct {
        const char* name;
        FtpServerKind kind;
        const char* address;
    } kinds[] = {{"pyftpdlib", FtpServerKind::Pyftpdlib, "127.0.0.131"},
                 {"vsftpd", FtpServerKind::Vsftpd, "127.0.0.132"},
                 {"pure-ftpd", FtpServerKind::PureFtpd, "127.0.0.133"},
                 {"proftpd", FtpServerKind::Proftpd, "127.0.0.134"}};
    for (const auto& k : kinds) {
        if (!withPyftpdlib && k.kind == FtpServerKind::Pyftpdlib)
            continue;
        QTest::newRow(qPrintable(QStringLiteral("%1 passive").arg(k.name)))
            << k.kind << k.address << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 active").arg(k.name)))
            << k.kind << k.address << true;
    }
}

bool Stamp(const RealFtpServer& server, const QString& relative) {
    QFile f(server.FilePath(relative));
    return f.open(QIODevice::ReadWrite) && f.setFileTime(kStamp, QFileDevice::FileModificationTime);
}

// "path kind size" per entry, sorted by path.
QStringList Shape(const QList<TTreeEntry>& entries) {
    QStringList lines;
    for (const TTreeEntry& e : entries) {
        const char kind =
            e.Kind == TEntryKind::Folder ? 'd' : (e.Kind == TEntryKind::Link ? 'l' : 'f');
        lines << QStringLiteral("%1 %2 %3")
                     .arg(e.Path)
                     .arg(kind)
                     .arg(e.Kind == TEntryKind::Folder ? QStringLiteral("-")
                                                       : QString::number(e.Bytes));
    }
    lines.sort();
    return lines;
}

struct TListed {
    bool Done = false;
    bool Ok = false;
    int Calls = 0;
};

bool Walk(TTreeLister& lister, TListed& result, const QString& root) {
    lister.OnDone = [&](bool ok) {
        result.Done = true;
        result.Ok = ok;
        ++result.Calls;
    };
    return lister.Start(root) && WaitUntil([&] { return result.Done; }, 30000);
}

} // namespace

class TestTreeListerReal : public QObject {
    Q_OBJECT
private slots:
    void wholeTree_data() { AddKinds(); }
    void wholeTree();
    // pyftpdlib runs as root here: a folder's mode does not keep it out.
    void refusedFolderEndsWalk_data() { AddKinds(false); }
    void refusedFolderEndsWalk();
    void bounds_data();
    void bounds();
};

void TestTreeListerReal::wholeTree() {
    QFETCH(FtpServerKind, kind);
    QFETCH(QString, address);
    QFETCH(bool, active);
    RealFtpServer server;
    ORVA_REQUIRE_SERVER(server, kind, address);
    QVERIFY(server.WriteFile("tree/a.txt", "12345"));
    QVERIFY(server.WriteFile("tree/with space.txt", "x"));
    QVERIFY(server.WriteFile("tree/sub/b.bin", QByteArray(3000, 'b')));
    QVERIFY(server.WriteFile("tree/sub/deeper/c", QByteArray()));
    QVERIFY(server.MakeDir("tree/empty"));
    QVERIFY(server.WriteFile("outside.txt", "not below the root"));
    QVERIFY(Stamp(server, "tree/a.txt"));

    RealSession c(server);
    c.ftp.SetActiveListings(active);
    QVERIFY(c.LogIn());
    // The caller's own handler comes back after the walk.
    int callerListings = 0;
    c.ftp.OnListingDone = [&](QObject*) { ++callerListings; };

    TTreeLister lister(c.ftp);
    TListed result;
    QVERIFY(Walk(lister, result, "/tree/"));
    QVERIFY2(result.Ok, qPrintable(lister.Error()));
    QCOMPARE(Shape(lister.Entries()),
             (QStringList{"a.txt f 5", "empty d -", "sub d -", "sub/b.bin f 3000", "sub/deeper d -",
                          "sub/deeper/c f 0", "with space.txt f 1"}));
    // A folder's entries come before those of its subfolders.
    QStringList order;
    for (const TTreeEntry& e : lister.Entries())
        order << e.Path;
    QVERIFY(order.indexOf("sub/deeper") < order.indexOf("sub/deeper/c"));
    QVERIFY(order.indexOf("with space.txt") < order.indexOf("sub/b.bin"));

    const TTreeEntry a = *std::find_if(lister.Entries().begin(), lister.Entries().end(),
                                       [](const TTreeEntry& e) { return e.Path == "a.txt"; });
    if (c.ftp.ListingIsMlsd()) {
        QCOMPARE(a.Modified, kStamp);
        QCOMPARE(a.Precision, TTimePrecision::Seconds);
    } else {
        // "Mar  4  2021": a date of another year shows the day only (the servers list UTC).
        QCOMPARE(a.Modified, QDateTime(kStamp.date(), QTime(0, 0), Qt::UTC));
        QCOMPARE(a.Precision, TTimePrecision::Days);
    }
    QCOMPARE(result.Calls, 1);
    c.ftp.ListDirectory(true);
    QTRY_COMPARE_WITH_TIMEOUT(callerListings, 1, 15000);
}

// A hole in the tree would make its files look deleted: the walk fails instead.
void TestTreeListerReal::refusedFolderEndsWalk() {
    QFETCH(FtpServerKind, kind);
    QFETCH(QString, address);
    QFETCH(bool, active);
    RealFtpServer server;
    ORVA_REQUIRE_SERVER(server, kind, address);
    QVERIFY(server.WriteFile("tree/ok/a", "a"));
    QVERIFY(server.WriteFile("tree/shut/b", "b"));
    QVERIFY(::chmod(QFile::encodeName(server.FilePath("tree/shut")).constData(), 0) == 0);

    RealSession c(server);
    c.ftp.SetActiveListings(active);
    QVERIFY(c.LogIn());
    TTreeLister lister(c.ftp);
    TListed result;
    QVERIFY(Walk(lister, result, "/tree"));
    ::chmod(QFile::encodeName(server.FilePath("tree/shut")).constData(), 0755);
    QVERIFY(!result.Ok);
    QVERIFY2(lister.Error().contains("/tree/shut"), qPrintable(lister.Error()));
    QCOMPARE(result.Calls, 1);
    // The session is left ready for the next command.
    QTRY_VERIFY_WITH_TIMEOUT(!c.ftp.Busy(), 15000);
    QVERIFY(c.ftp.Connected());
}

void TestTreeListerReal::bounds_data() {
    QTest::addColumn<int>("maxEntries");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<QString>("error"); // empty: the walk completes
    QTest::newRow("entries at the bound") << 4 << 64 << "";
    QTest::newRow("one entry over") << 3 << 64 << "More than 3 entries";
    QTest::newRow("depth at the bound") << 100 << 4 << "";
    QTest::newRow("one level too deep") << 100 << 3 << "Entries nested deeper than 3";
}

void TestTreeListerReal::bounds() {
    QFETCH(int, maxEntries);
    QFETCH(int, maxDepth);
    QFETCH(QString, error);
    RealFtpServer server;
    ORVA_REQUIRE_SERVER(server, FtpServerKind::Pyftpdlib, "127.0.0.135");
    // Four entries: x, x/y, x/y/z and z's file f at depth 4.
    QVERIFY(server.WriteFile("x/y/z/f", "f"));
    RealSession c(server);
    c.ftp.SetActiveListings(false);
    QVERIFY(c.LogIn());
    TTreeLister lister(c.ftp, {maxEntries, maxDepth});
    TListed result;
    QVERIFY(Walk(lister, result, "/"));
    QCOMPARE(lister.Error(), error);
    QCOMPARE(result.Ok, error.isEmpty());
    if (result.Ok)
        QCOMPARE(lister.Entries().size(), 4);
}

QTEST_GUILESS_MAIN(TestTreeListerReal)
#include "tst_treelister_real.moc"
