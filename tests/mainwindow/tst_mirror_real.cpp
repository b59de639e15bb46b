// A mirror between two real servers over sessions of its own: a 2,000-file tree in 20 folders,
// then 10 files added (5 of them in a new folder), 10 changed (5 newer, 5 of another size with
// their old time) and 10 removed on the source. The plan names exactly those 30 (the removals
// as deletions only with the option on), its new folder is made on the target, its copies go
// into a queue file as file items, its deletions run on the target, the queue's runner copies
// them site to site, and then a second
// plan is empty and the trees are equal byte for byte. Both ways round between an MLSD and a LIST
// server, so that both kinds of listed time meet, with each C server as source and as target
// (pyftpdlib sends through the queue only after a 30 s "421 Active data channel timed out").

#include "mainwindow/mirror_job.h"
#include "mainwindow/mirror_queue.h"
#include "mainwindow/queue_runner.h"
#include "tests/support/ftpservers.h"
#include "tests/support/testfiles.h"
#include "tests/support/waituntil.h"
#include "transfers/queue_model.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr int kWaitMs = 60000;
// The queue's run: a copy whose PORT a sender answers only after its own 30 s time-out
// ("421 Active data channel timed out") goes the other way round, once per folder.
constexpr int kRunWaitMs = 150000;
// The files as they were first copied: the source's from long ago, the target's copies a day
// later.
const QDateTime kOriginal(QDate(2024, 1, 1), QTime(10, 0, 0), Qt::UTC);

QString FilePath(int folder, int file) {
    return QStringLiteral("f%1/file%2.dat").arg(folder, 2, 10, QLatin1Char('0')).arg(file);
}

QByteArray Contents(const QString& path, int version = 0) {
    return path.toUtf8() + QByteArray(" version ") + QByteArray::number(version);
}

bool SetTime(const RealFtpServer& server, const QString& relative, const QDateTime& time) {
    QFile f(server.FilePath(relative));
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

// A file written straight to disk, its time set; the caller adopts the tree for the server
// afterwards (WriteFile hands over the whole tree above each file: too slow for thousands).
bool PutFileAt(const QString& path, const QByteArray& bytes, const QDateTime& time) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile f(path);
    // Flushed first: bytes still buffered would set the time to now when they go.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.flush() && f.setFileTime(time, QFileDevice::FileModificationTime);
}

TConnectionProfile Profile(const RealFtpServer& server) {
    TConnectionProfile profile;
    profile.Host = server.Address();
    profile.Port = server.Port();
    profile.User = server.User();
    profile.Password = server.Password();
    return profile;
}

// Every file below `root` on disk with its bytes, by its path from the root.
QMap<QString, QByteArray> DiskTree(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(root.size() + 1), FileBytes(path));
    }
    return files;
}

struct TPlanned {
    std::unique_ptr<TMirrorJob> Job;
    bool Ok = false;
};

// A plan from a fresh job, as the window's command makes one.
bool MakePlan(TPlanned& planned, const RealFtpServer& source, const RealFtpServer& target,
              const TMirrorOptions& options) {
    planned.Job = std::make_unique<TMirrorJob>(TMirrorJob::TSide{Profile(source), "/site"},
                                               TMirrorJob::TSide{Profile(target), "/mirror"});
    bool done = false;
    planned.Job->OnPlanned = [&](bool ok) {
        done = true;
        planned.Ok = ok;
    };
    planned.Job->Start(options);
    return WaitUntil([&] { return done; }, kWaitMs) && planned.Ok;
}

QStringList Paths(const QList<TMirrorCopy>& copies, TMirrorReason reason) {
    QStringList paths;
    for (const TMirrorCopy& copy : copies)
        if (copy.Reason == reason)
            paths << copy.Path;
    paths.sort();
    return paths;
}

QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

TQueueSiteLogin LoginOf(const RealFtpServer& server) {
    TQueueSiteLogin login;
    login.Profile = Profile(server);
    return login;
}

} // namespace

class TestMirrorReal : public QObject {
    Q_OBJECT
private slots:
    void twoThousandFiles_data();
    void twoThousandFiles();
    void deletionsDeepestFirstAndRefusals();
    void sessionsCarryTheWholeProfile_data();
    void sessionsCarryTheWholeProfile();
};

void TestMirrorReal::twoThousandFiles_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::newRow("proftpd (MLSD) onto vsftpd (LIST)")
        << FtpServerKind::Proftpd << FtpServerKind::Vsftpd;
    QTest::newRow("vsftpd (LIST) onto pyftpdlib (MLSD)")
        << FtpServerKind::Vsftpd << FtpServerKind::Pyftpdlib;
    QTest::newRow("pure-ftpd onto proftpd") << FtpServerKind::PureFtpd << FtpServerKind::Proftpd;
    QTest::newRow("proftpd onto pure-ftpd") << FtpServerKind::Proftpd << FtpServerKind::PureFtpd;
}

void TestMirrorReal::twoThousandFiles() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(FtpServerKind, targetKind);
    RealFtpServer source, target;
    ORVA_REQUIRE_SERVER(source, sourceKind, "127.0.0.141");
    ORVA_REQUIRE_SERVER(target, targetKind, "127.0.0.142");
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const QString path = FilePath(folder, file);
            QVERIFY(PutFileAt(source.FilePath("site/" + path), Contents(path), kOriginal));
            QVERIFY(
                PutFileAt(target.FilePath("mirror/" + path), Contents(path), kOriginal.addDays(1)));
        }
    QVERIFY(source.AdoptTree());
    QVERIFY(target.AdoptTree());

    const TMirrorOptions keep;
    TMirrorOptions withDelete;
    withDelete.DeleteExtras = true;
    TPlanned equal;
    QVERIFY2(MakePlan(equal, source, target, withDelete), qPrintable(equal.Job->Error()));
    QVERIFY2(equal.Job->Plan().Empty(), qPrintable(MirrorPlanText(equal.Job->Plan()).join('\n')));
    QCOMPARE(equal.Job->Plan().UpToDate, kFolders * kFilesPerFolder);
    equal.Job.reset();

    // The changes on the source.
    QStringList added, newer, different, removed;
    for (int i = 0; i < 5; ++i)
        added << QStringLiteral("f03/added%1.dat").arg(i) << QStringLiteral("new/in%1.dat").arg(i);
    for (const QString& path : added)
        QVERIFY(source.WriteFile("site/" + path, Contents(path, 1)));
    for (int i = 0; i < 5; ++i) {
        // Same size, written now.
        const QString now = FilePath(5, i);
        QVERIFY(source.WriteFile("site/" + now, Contents(now, 2)));
        newer << now;
        // Longer, with the old time put back: only the size tells.
        const QString longer = FilePath(7, i);
        QVERIFY(source.WriteFile("site/" + longer, Contents(longer, 22)));
        QVERIFY(SetTime(source, "site/" + longer, kOriginal));
        different << longer;
    }
    for (int i = 0; i < 10; ++i) {
        const QString gone = FilePath(11 + i % 2, 50 + i);
        QVERIFY(QFile::remove(source.FilePath("site/" + gone)));
        removed << gone;
    }

    TPlanned kept;
    QVERIFY2(MakePlan(kept, source, target, keep), qPrintable(kept.Job->Error()));
    const TMirrorPlan keptPlan = kept.Job->Plan();
    QCOMPARE(keptPlan.FoldersToCreate, QStringList{"new"});
    QCOMPARE(Paths(keptPlan.Copies, TMirrorReason::Missing), Sorted(added));
    QCOMPARE(Paths(keptPlan.Copies, TMirrorReason::Newer), Sorted(newer));
    QCOMPARE(Paths(keptPlan.Copies, TMirrorReason::Different), Sorted(different));
    QVERIFY(keptPlan.Deletions.isEmpty());
    QCOMPARE(keptPlan.Extras, 10);
    kept.Job.reset();

    TPlanned planned;
    QVERIFY2(MakePlan(planned, source, target, withDelete), qPrintable(planned.Job->Error()));
    TMirrorJob& job = *planned.Job;
    const TMirrorPlan plan = job.Plan();
    QCOMPARE(plan.Copies.size(), 20);
    QStringList deleted;
    for (const TMirrorDeletion& d : plan.Deletions) {
        QVERIFY(!d.IsFolder);
        deleted << d.Path;
    }
    QCOMPARE(Sorted(deleted), Sorted(removed));
    QCOMPARE(plan.UpToDate, kFolders * kFilesPerFolder - 20);

    // The new folder made on the target, then every copy as a file item in a queue file.
    bool foldersMade = false;
    job.OnFoldersMade = [&] { foldersMade = true; };
    QVERIFY(job.MakeFolders());
    QVERIFY(WaitUntil([&] { return foldersMade; }, kWaitMs));
    QCOMPARE(job.Done(), 1);
    QCOMPARE(job.NotDone(), QStringList());
    QVERIFY(QFileInfo(target.FilePath("mirror/new")).isDir());
    QTemporaryDir dir;
    TQueueModel model(std::make_unique<TQueueStore>(dir.filePath(kQueueFileName)));
    TQueueModelSink sink(model);
    const TMirrorEnds ends{{true, "Source Site"}, "/site", {true, "Target Site"}, "/mirror"};
    QCOMPARE(QueueMirror(plan, ends, sink), 20);
    QStringList files;
    for (int row = 0; row < model.rowCount(); ++row) {
        const TQueueItem item = model.Item(row);
        QVERIFY(!item.IsFolder);
        QCOMPARE(item.Source, ends.Source);
        QCOMPARE(item.Target, ends.Target);
        const QString relative = item.SourcePath.mid(QStringLiteral("/site/").size());
        QCOMPARE(item.TargetPath, "/mirror/" + relative);
        QCOMPARE(item.Size,
                 qint64(Contents(relative, 0).size() + (different.contains(relative) ? 1 : 0)));
        QCOMPARE(item.State, TQueueState::Waiting);
        files << relative;
    }
    QCOMPARE(Sorted(files), Sorted(added + newer + different));
    // The queue file holds them as the model shows them.
    QCOMPARE(TQueueStore(dir.filePath(kQueueFileName)).Items().size(), 20);

    // The deletions, on the job's own target session.
    bool deletionsDone = false;
    job.OnDeleted = [&] { deletionsDone = true; };
    QVERIFY(job.RunDeletions());
    QVERIFY(WaitUntil([&] { return deletionsDone; }, kWaitMs));
    QCOMPARE(job.Done(), 10);
    QCOMPARE(job.NotDone(), QStringList());
    for (const QString& gone : removed)
        QVERIFY2(!QFile::exists(target.FilePath("mirror/" + gone)), qPrintable(gone));
    planned.Job.reset();

    // The queue run by the queue's own runner, site to site.
    TQueueRunner runner(model, [&](const TQueueSite& site) -> std::optional<TQueueSiteLogin> {
        if (site == ends.Source)
            return LoginOf(source);
        if (site == ends.Target)
            return LoginOf(target);
        return std::nullopt;
    });
    Settings settings;
    settings.Transfer.ExistingFiles = TExistingFiles::Overwrite;
    runner.SetSettings(settings);
    QString finished;
    runner.OnFinished = [&](const QString& text) { finished = text; };
    runner.Start();
    QVERIFY(WaitUntil([&] { return !finished.isEmpty(); }, kRunWaitMs));
    for (int row = 0; row < model.rowCount(); ++row)
        QVERIFY2(model.Item(row).State == TQueueState::Done,
                 qPrintable(model.Item(row).SourcePath + ": " + model.Item(row).LastReply));
    TPlanned again;
    QVERIFY2(MakePlan(again, source, target, withDelete), qPrintable(again.Job->Error()));
    QVERIFY2(again.Job->Plan().Empty(), qPrintable(MirrorPlanText(again.Job->Plan()).join('\n')));
    QCOMPARE(DiskTree(target.FilePath("mirror")), DiskTree(source.FilePath("site")));
}

// Folders go after what is in them; a file the server will not delete (its folder read-only)
// is named, and so is the folder that then cannot go.
void TestMirrorReal::deletionsDeepestFirstAndRefusals() {
    RealFtpServer source, target;
    ORVA_REQUIRE_SERVER(source, FtpServerKind::Pyftpdlib, "127.0.0.143");
    ORVA_REQUIRE_SERVER(target, FtpServerKind::Proftpd, "127.0.0.144");
    QVERIFY(source.WriteFile("site/keep.txt", "k"));
    QVERIFY(target.WriteFile("mirror/keep.txt", "k"));
    QVERIFY(target.WriteFile("mirror/old/deep/x", "x"));
    QVERIFY(target.WriteFile("mirror/old/y", "y"));
    QVERIFY(target.WriteFile("mirror/stuck/z", "z"));
    const QByteArray stuck = QFile::encodeName(target.FilePath("mirror/stuck"));
    QVERIFY(::chmod(stuck.constData(), 0555) == 0);
    TMirrorOptions options;
    options.DeleteExtras = true;
    TPlanned planned;
    QVERIFY2(MakePlan(planned, source, target, options), qPrintable(planned.Job->Error()));
    TMirrorJob& job = *planned.Job;
    QStringList order;
    for (const TMirrorDeletion& d : job.Plan().Deletions)
        order << (d.IsFolder ? "folder " : "") + d.Path;
    QCOMPARE(order.indexOf("old/deep/x") < order.indexOf("folder old/deep"), true);
    QCOMPARE(order.indexOf("folder old/deep") < order.indexOf("folder old"), true);
    QCOMPARE(order.size(), 6);
    bool done = false;
    job.OnDeleted = [&] { done = true; };
    QVERIFY(job.RunDeletions());
    QVERIFY(WaitUntil([&] { return done; }, kWaitMs));
    ::chmod(stuck.constData(), 0755);
    QCOMPARE(job.Done(), 4);
    QCOMPARE(job.NotDone(), (QStringList{"stuck/z", "stuck"}));
    QVERIFY(!QFileInfo::exists(target.FilePath("mirror/old")));
    QVERIFY(QFileInfo::exists(target.FilePath("mirror/stuck/z")));
    QVERIFY(QFileInfo::exists(target.FilePath("mirror/keep.txt")));
}

void TestMirrorReal::sessionsCarryTheWholeProfile_data() {
    QTest::addColumn<bool>("fingerprint");
    QTest::newRow("with the accepted certificate") << true;
    QTest::newRow("without it") << false;
}

// A target on TLS with a certificate no authority signed: the mirror's own login takes it only
// because the pane's profile says the user accepted it.
void TestMirrorReal::sessionsCarryTheWholeProfile() {
    QFETCH(bool, fingerprint);
    RealFtpServer source, target;
    ORVA_REQUIRE_SERVER(source, FtpServerKind::Vsftpd, "127.0.0.145");
    ORVA_REQUIRE_TLS_SERVER(target, FtpServerKind::Proftpd, "127.0.0.146", FtpServerTls::Explicit);
    QVERIFY(source.WriteFile("site/a", "a"));
    QVERIFY(target.MakeDir("mirror"));
    TConnectionProfile secured = Profile(target);
    secured.TlsMode = tmExplicit;
    if (fingerprint)
        secured.Fingerprint = target.CertificateFingerprint();
    TMirrorJob job({Profile(source), "/site"}, {secured, "/mirror"});
    bool done = false;
    bool ok = false;
    job.OnPlanned = [&](bool planned) {
        done = true;
        ok = planned;
    };
    job.Start({});
    QVERIFY(WaitUntil([&] { return done; }, kWaitMs));
    QCOMPARE(ok, fingerprint);
    if (ok)
        QCOMPARE(MirrorPlanText(job.Plan()).first(), QStringLiteral("copy a (missing, 1 B)"));
    else
        QVERIFY2(job.Error().startsWith("The target's server ended the session") &&
                     job.Error().contains("certificate is not trusted"),
                 qPrintable(job.Error()));
}

QTEST_GUILESS_MAIN(TestMirrorReal)
#include "tst_mirror_real.moc"
