// The transfer queue run by its copy tasks between real server programs: several trees at
// once over pairs of logins of their own, a server that goes away and comes back, and a server
// that takes fewer logins than the queue would use.

#include "engine/ftp.h"
#include "mainwindow/copy_task.h"
#include "mainwindow/queue_runner.h"
#include "tests/support/ftpservers.h"
#include "tests/support/tcprelay.h"
#include "tests/support/testfiles.h"

#include <QFileInfo>

#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A small tree under `root`: files of several sizes in two levels of folders.
QMap<QString, QByteArray> MakeTree(RealFtpServer& server, const QString& root, quint32 seed) {
    QMap<QString, QByteArray> files;
    const QStringList folders = {root, root + "/sub", root + "/sub/deeper", root + "/other"};
    for (const QString& folder : folders)
        server.MakeDir(folder);
    int n = 0;
    for (const QString& folder : folders) {
        for (int i = 0; i < 4; ++i, ++n) {
            const QString path = folder + QStringLiteral("/f%1.bin").arg(i);
            files.insert(path, Noise(1 + (n * 7919) % 70000, seed + n));
            server.WriteFile(path, files.value(path));
        }
    }
    return files;
}

TQueueSiteLogin LoginOf(const RealFtpServer& server, int maxLogins = 3) {
    TQueueSiteLogin login;
    login.Profile.Host = server.Address();
    login.Profile.Port = server.Port();
    login.Profile.User = server.User();
    login.Profile.Password = server.Password();
    login.MaxLogins = maxLogins;
    return login;
}

TQueueItem FolderItem(const QString& from, const QString& source, const QString& into,
                      const QString& target) {
    TQueueItem item;
    item.Source = {true, from};
    item.SourcePath = source;
    item.Target = {true, into};
    item.TargetPath = target;
    item.IsFolder = true;
    return item;
}

// A queue file, its model, the runner with quick retries, and what it reported.
struct QueueFixture {
    QTemporaryDir Dir;
    TQueueModel Model{std::make_unique<TQueueStore>(Dir.filePath(kQueueFileName))};
    QMap<QString, TQueueSiteLogin> Sites;
    TQueueRunner Runner{Model, [this](const TQueueSite& site) -> std::optional<TQueueSiteLogin> {
                            if (!Sites.contains(site.Name))
                                return std::nullopt;
                            return Sites.value(site.Name);
                        }};
    QStringList Log;
    QString Finished;
    int Tasks = 0;
    int MostBusy = 0;

    QueueFixture() {
        TQueueRunnerOptions options;
        options.FirstRetryPauseMs = 200;
        options.MaxRetryPauseMs = 1000;
        Runner.SetOptions(options);
        Settings settings;
        settings.Transfer.ExistingFiles = TExistingFiles::Overwrite;
        Runner.SetSettings(settings);
        Runner.OnLog = [this](const QString& line) { Log.append(line); };
        Runner.OnFinished = [this](const QString& text) { Finished = text; };
        Runner.OnTaskCreated = [this](TCopyTask& task) {
            ++Tasks;
            task.Walk().SetStopBoundMs(2000);
            task.SetReplyTimeoutMs(8000);
        };
        Runner.OnProgress = [this] { MostBusy = qMax(MostBusy, RunningItems()); };
    }
    void SetSimultaneous(int pairs) {
        TQueueRunnerOptions options = Runner.Options();
        options.Simultaneous = pairs;
        Runner.SetOptions(options);
    }
    int RunningItems() const {
        int running = 0;
        for (int row = 0; row < Model.rowCount(); ++row)
            running += Model.Item(row).State == TQueueState::Running ? 1 : 0;
        return running;
    }
    int CountIn(TQueueState state) const {
        int count = 0;
        for (int row = 0; row < Model.rowCount(); ++row)
            count += Model.Item(row).State == state ? 1 : 0;
        return count;
    }
    QString Failures() const {
        QStringList out;
        for (int row = 0; row < Model.rowCount(); ++row) {
            const TQueueItem& item = Model.Item(row);
            if (item.State != TQueueState::Done)
                out.append(item.SourcePath + " " + QueueStateName(item.State) + " " +
                           item.LastReply);
        }
        return out.join('\n');
    }
    bool WaitFinished(int ms) {
        return QTest::qWaitFor([this] { return !Finished.isEmpty(); }, ms);
    }
};

qint64 SizeOnDisk(const RealFtpServer& server, const QString& relative) {
    const QFileInfo info(server.FilePath(relative));
    return info.exists() ? info.size() : -1;
}

void CompareTrees(const RealFtpServer& into, const QMap<QString, QByteArray>& files,
                  const QString& from, const QString& to) {
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QString target = it.key();
        target.replace(0, from.size(), to);
        QVERIFY2(into.ReadFile(target) == it.value(), qPrintable(target));
    }
}

} // namespace

class TestQueueReal : public QObject {
    Q_OBJECT
private slots:
    void threeTreesOverThreePairs();
    void serverAwayAndBack();
    void pauseCutsShortAndStartResumes();
    void loginLimitBelowThePairs_data();
    void loginLimitBelowThePairs();
};

// Three trees from two sites to two others, three pairs at once; a listing of another session
// completes meanwhile, and the runner names the item that reads a queued folder.
void TestQueueReal::threeTreesOverThreePairs() {
    RealFtpServer a, b, c, d;
    ORVA_REQUIRE_SERVER(a, FtpServerKind::Pyftpdlib, "127.0.0.171");
    ORVA_REQUIRE_SERVER(b, FtpServerKind::PureFtpd, "127.0.0.172");
    ORVA_REQUIRE_SERVER(c, FtpServerKind::Vsftpd, "127.0.0.173");
    ORVA_REQUIRE_SERVER(d, FtpServerKind::Proftpd, "127.0.0.174");
    const auto one = MakeTree(a, "t1", 100);
    const auto two = MakeTree(b, "t2", 200);
    const auto three = MakeTree(a, "t3", 300);
    QueueFixture q;
    q.Sites = {{"A", LoginOf(a)}, {"B", LoginOf(b)}, {"C", LoginOf(c)}, {"D", LoginOf(d)}};
    q.SetSimultaneous(3);
    q.Model.Add({FolderItem("A", "/t1", "C", "/t1"), FolderItem("B", "/t2", "D", "/t2"),
                 FolderItem("A", "/t3", "D", "/t3")});
    q.Runner.Start();

    // Another login lists the source while the queue runs.
    QVERIFY(QTest::qWaitFor([&] { return q.RunningItems() > 0; }, 20000));
    const std::optional<TQueueItem> user = q.Runner.ItemUsing({true, "A"}, "/t1");
    QVERIFY(user.has_value());
    QCOMPARE(user->Source.Name, QStringLiteral("A"));
    QVERIFY(!q.Runner.ItemUsing({true, "A"}, "/elsewhere"));
    TFtp browse;
    ApplyProfile(browse, q.Sites["A"].Profile);
    browse.SetInitialDirectory("/");
    bool listed = false;
    QElapsedTimer clock;
    browse.OnLoggedIn = [&](QObject*) {
        clock.start();
        browse.ListDirectory(true);
    };
    browse.OnListingDone = [&](QObject*) { listed = true; };
    browse.Connect();
    QVERIFY(QTest::qWaitFor([&] { return listed; }, 20000));
    qInfo("a listing of the source during the queue took %lld ms", clock.elapsed());

    QVERIFY2(q.WaitFinished(120000), qPrintable(q.Log.join('\n')));
    if (qEnvironmentVariableIsSet("QUEUE_LOG"))
        qInfo().noquote() << q.Log.join('\n');
    QVERIFY2(q.Failures().isEmpty(), qPrintable(q.Failures()));
    QCOMPARE(q.Tasks, 3);
    QVERIFY2(q.MostBusy >= 2, qPrintable(QString::number(q.MostBusy)));
    CompareTrees(c, one, "t1", "t1");
    CompareTrees(d, two, "t2", "t2");
    CompareTrees(d, three, "t3", "t3");
    QVERIFY2(q.Finished.contains("48 files copied"), qPrintable(q.Finished));
}

// The target goes away in the middle (its connections reset, new ones refused) and comes back:
// the items cut by it are tried again after a pause, and all arrive.
void TestQueueReal::serverAwayAndBack() {
    RealFtpServer from, into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Pyftpdlib, "127.0.0.175");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Vsftpd, "127.0.0.176");
    const auto files = MakeTree(from, "tree", 400);
    TcpRelay relay(into.Address(), into.Address(), into.Port());
    QueueFixture q;
    TQueueSiteLogin target = LoginOf(into);
    target.Profile.Port = relay.Port();
    q.Sites = {{"From", LoginOf(from)}, {"Into", target}};
    q.Model.Add({FolderItem("From", "/tree", "Into", "/tree")});
    q.Runner.Start();
    QVERIFY(QTest::qWaitFor([&] { return q.CountIn(TQueueState::Done) >= 4; }, 30000));
    relay.Down();
    // Away until the queue has tried again and been refused at least once more.
    QVERIFY2(QTest::qWaitFor([&] { return q.Log.filter("Retry 2 of 5").size() > 0; }, 30000),
             qPrintable(q.Log.join('\n')));
    relay.Up();
    QVERIFY2(q.WaitFinished(120000), qPrintable(q.Log.join('\n')));
    QVERIFY2(q.Failures().isEmpty(), qPrintable(q.Failures() + "\n" + q.Log.join('\n')));
    CompareTrees(into, files, "tree", "tree");
    QVERIFY2(q.Log.filter("Retry 1 of 5").size() > 0, qPrintable(q.Log.join('\n')));
}

// Stop pauses the queue: the file in flight is cut short and kept, the others wait; Start
// resumes that file with REST where it ended instead of copying it whole again.
void TestQueueReal::pauseCutsShortAndStartResumes() {
    RealFtpServer from, into;
    from.SetRateLimit(512 * 1024);
    ORVA_REQUIRE_SERVER(from, FtpServerKind::PureFtpd, "127.0.0.180");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Proftpd, "127.0.0.181");
    const QByteArray big = Noise(3 * 1024 * 1024, 7);
    from.MakeDir("p");
    from.WriteFile("p/big.bin", big);
    from.WriteFile("p/small.bin", Noise(1000, 8));
    into.MakeDir("p");
    TcpRelay relay(into.Address(), into.Address(), into.Port());
    QueueFixture q;
    Settings settings;
    settings.Transfer.ExistingFiles = TExistingFiles::ResumeShorter;
    q.Runner.SetSettings(settings);
    TQueueSiteLogin target = LoginOf(into);
    target.Profile.Port = relay.Port();
    q.Sites = {{"From", LoginOf(from)}, {"Into", target}};
    q.SetSimultaneous(1);
    TQueueItem file;
    file.Source = {true, "From"};
    file.SourcePath = "/p/big.bin";
    file.Target = {true, "Into"};
    file.TargetPath = "/p/big.bin";
    file.Size = big.size();
    TQueueItem small = file;
    small.SourcePath = small.TargetPath = "/p/small.bin";
    small.Size = 1000;
    q.Model.Add({file, small});
    q.Runner.Start();
    QVERIFY(QTest::qWaitFor([&] { return SizeOnDisk(into, "p/big.bin") > 256 * 1024; }, 30000));
    q.Runner.Pause();
    QVERIFY(QTest::qWaitFor([&] { return !q.Runner.Running() && q.RunningItems() == 0; }, 15000));
    QVERIFY(q.Finished.isEmpty());
    QCOMPARE(q.Model.Item(0).State, TQueueState::CutShort);
    QVERIFY(q.Model.QueuePaused());
    const qint64 kept = SizeOnDisk(into, "p/big.bin");
    QVERIFY2(kept > 0 && kept < big.size(), qPrintable(QString::number(kept)));

    q.Runner.Start();
    QVERIFY2(q.WaitFinished(60000), qPrintable(q.Log.join('\n')));
    QVERIFY2(q.Failures().isEmpty(), qPrintable(q.Failures()));
    QVERIFY(into.ReadFile("p/big.bin") == big);
    QVERIFY(into.ReadFile("p/small.bin") == Noise(1000, 8));
    QVERIFY2(relay.FromClient().contains("REST "), relay.FromClient().right(400).constData());
}

void TestQueueReal::loginLimitBelowThePairs_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("vsftpd max_per_ip") << int(FtpServerKind::Vsftpd);
    QTest::newRow("proftpd MaxClientsPerHost") << int(FtpServerKind::Proftpd);
}

// The target takes two sessions from this address while the site says three and the queue runs
// three pairs: the refused logins lower the site's cap, and the queue completes with fewer
// pairs, nothing failed.
void TestQueueReal::loginLimitBelowThePairs() {
    QFETCH(int, kind);
    RealFtpServer from, into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::PureFtpd, "127.0.0.177");
    into.SetMaxSessionsPerAddress(2);
    ORVA_REQUIRE_SERVER(into, FtpServerKind(kind), "127.0.0.178");
    const auto files = MakeTree(from, "tree", 500);
    QueueFixture q;
    q.Sites = {{"From", LoginOf(from)}, {"Into", LoginOf(into)}};
    q.SetSimultaneous(3);
    q.Model.Add({FolderItem("From", "/tree", "Into", "/tree")});
    q.Runner.Start();
    QVERIFY2(q.WaitFinished(120000), qPrintable(q.Log.join('\n')));
    QVERIFY2(q.Failures().isEmpty(), qPrintable(q.Failures() + "\n" + q.Log.join('\n')));
    CompareTrees(into, files, "tree", "tree");
    QVERIFY2(q.Log.filter("one too many").size() > 0, qPrintable(q.Log.join('\n')));
}

QTEST_GUILESS_MAIN(TestQueueReal)
#include "tst_queue_real.moc"
