// The subcommands from a shell: the built program run with a settings folder of its own, no
// display and no terminal, copying between real servers. Files are checked byte for byte on
// the receiver's disk, --json is parsed, exit codes are those the help promises, and the
// program writes nothing outside its settings folder (HOME stays empty).

#include "mainwindow/mirror_plan.h"
#include "mainwindow/paircheck_report.h"
#include "sites/settings.h"
#include "tests/support/ftpservers.h"
#include "tests/support/testfiles.h"
#include "transfers/queue_store.h"
#include "transfers/transfer_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRunMs = 60000;

struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
    QList<QJsonObject> Events; // stdout's lines as JSON objects, where they are
    QStringList Names;         // each event's "event"
    QString Text() const { return QString::fromUtf8(Out + "\n--- stderr:\n" + Err); }
};

// Every path under `dir`, relative, sorted.
QStringList Tree(const QString& dir) {
    QStringList paths;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(dir).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

QString SitePath(const QString& site, const QString& path) {
    return site + u':' + path;
}

} // namespace

class TstCliReal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listsWithoutAServer();
    void helpWithoutADisplay_data();
    void helpWithoutADisplay();
    void mirrorAndCheckNeedTheirSites_data();
    void mirrorAndCheckNeedTheirSites();
    void mirrorPlansThenMakesEqual();
    void checkFindsTheWayOrTheSetting_data();
    void checkFindsTheWayOrTheSetting();
    void copyTreeByteForByte_data();
    void copyTreeByteForByte();
    void exitCodes_data();
    void exitCodes();
    void typedLoginWithPasswordFromEnvironment();
    void queueRunRunsWhatWaits();
    void killedInTheMiddleAndRunAgain();
    void progressLineOnATerminal();
    void certificateOnlyWhenNamed_data();
    void certificateOnlyWhenNamed();

private:
    // The program with `args` after --settings-dir, in an environment holding only PATH, the
    // empty HOME and `extra`; without a controlling terminal (its own session).
    TRun Run(const QStringList& args, const QStringList& extra = {}, int stderrFd = -1);
    void AddSite(const QString& name, const RealFtpServer& server, const QString& password,
                 TFtpTlsMode tls = tmNone, bool receiving = false);
    void TurnOnTransferLog();

    std::unique_ptr<QTemporaryDir> FSettings;
    std::unique_ptr<QTemporaryDir> FHome;
};

void TstCliReal::init() {
    FSettings = std::make_unique<QTemporaryDir>();
    FHome = std::make_unique<QTemporaryDir>();
    QVERIFY(FSettings->isValid() && FHome->isValid());
}

TRun TstCliReal::Run(const QStringList& args, const QStringList& extra, int stderrFd) {
    QProcess p;
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", FHome->path());
    for (const QString& pair : extra)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    p.setProcessEnvironment(env);
    // No terminal to ask a password on: a missing one must end the run, not wait.
    p.setChildProcessModifier([stderrFd] {
        ::setsid();
        if (stderrFd >= 0)
            ::dup2(stderrFd, STDERR_FILENO);
    });
    p.start(QStringLiteral(ORVAFXP_PROGRAM),
            QStringList{QStringLiteral("--settings-dir"), FSettings->path()} + args);
    TRun run;
    if (!p.waitForFinished(kRunMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(kRunMs);
        run.Err = "did not end: " + p.readAllStandardError();
        return run;
    }
    run.ExitCode = p.exitCode();
    run.Out = p.readAllStandardOutput();
    run.Err = p.readAllStandardError();
    for (const QByteArray& line : run.Out.split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (!event.isEmpty()) {
            run.Events << event;
            run.Names << event.value("event").toString();
        }
    }
    return run;
}

void TstCliReal::AddSite(const QString& name, const RealFtpServer& server, const QString& password,
                         TFtpTlsMode tls, bool receiving) {
    TSettingsFiles files(FSettings->filePath("orvafxp.ini"), FSettings->filePath("orvaftp.ini"));
    Site site;
    site.Name = name;
    site.IP = server.Address();
    site.Port = server.Port();
    site.User = server.User();
    site.Pass = password;
    site.Tls = tls;
    // A TLS server copying with a plain one: their data link cannot be protected, and both
    // sites must let it go over clear data.
    site.TlsClearRelay = true;
    // pyftpdlib takes a data connection made before its STOR and drops the bytes, so a copy
    // into it must send STOR first. The copy learns that from the server's listing: over PORT
    // it connects at once ("200 Active data connection established."); a passive listing shows
    // it only when the client's connection happens to be in before LIST ("125 ..."), a race
    // that leaves a copy waiting on the receiver now and then.
    if (receiving && server.Kind() == FtpServerKind::Pyftpdlib)
        site.Listings = TListingMode::Active;
    files.WriteSite(site);
    files.AppendSite(name);
}

void TstCliReal::TurnOnTransferLog() {
    TSettingsFiles files(FSettings->filePath("orvafxp.ini"), FSettings->filePath("orvaftp.ini"));
    Settings settings = files.CurrentSettings();
    settings.Transfer.WriteLog = true;
    settings.Transfer.ExistingFiles = TExistingFiles::Overwrite;
    files.SaveSettings(settings);
}

// The lists read the stored sites and the queue file; an empty queue makes no file.
void TstCliReal::listsWithoutAServer() {
    TSettingsFiles files(FSettings->filePath("orvafxp.ini"), FSettings->filePath("orvaftp.ini"));
    Site work;
    work.Name = "Work/Server A";
    work.IP = "127.0.0.9";
    work.Port = 2121;
    work.User = "bob";
    work.Pass = "never shown";
    work.Tls = tmImplicit;
    files.WriteSite(work);
    files.AppendSite(work.Name);
    Site plain;
    plain.Name = "Plain";
    plain.IP = "127.0.0.10";
    files.WriteSite(plain);
    files.AppendSite(plain.Name);

    const TRun sites = Run({"sites", "list"});
    QCOMPARE(sites.ExitCode, 0);
    QCOMPARE(sites.Out, QByteArray("Work/Server A\t127.0.0.9:2121\tbob\timplicit\n"
                                   "Plain\t127.0.0.10:21\t\tnone\n"));
    const TRun json = Run({"sites", "list", "--json"});
    QCOMPARE(json.Events.size(), 2);
    QCOMPARE(json.Events.at(0), (QJsonObject{{"event", "site"},
                                             {"name", "Work/Server A"},
                                             {"host", "127.0.0.9"},
                                             {"port", 2121},
                                             {"user", "bob"},
                                             {"tls", "implicit"}}));
    QVERIFY(!json.Out.contains("never shown"));

    const TRun empty = Run({"queue", "list"});
    QCOMPARE(empty.ExitCode, 0);
    QCOMPARE(empty.Out, QByteArray());
    QVERIFY(!QFile::exists(FSettings->filePath(kQueueFileName)));
    {
        TQueueStore store(FSettings->filePath(kQueueFileName));
        TQueueItem item;
        item.Source = {true, "Plain"};
        item.SourcePath = "/a b.bin";
        item.Target = {false, "bob@127.0.0.9:2121"};
        item.TargetPath = "/in/a b.bin";
        QList<TQueueItem> items{item};
        store.Add(items);
        store.SetState(items.at(0).Id, TQueueState::Failed, 1, "550 Permission denied.");
    }
    const TRun queue = Run({"queue", "list"});
    QCOMPARE(queue.ExitCode, 0);
    QCOMPARE(queue.Out, QByteArray("1\tfailed\tPlain:/a b.bin -> bob@127.0.0.9:2121:/in/a "
                                   "b.bin\t550 Permission denied.\n"));
    const TRun queueJson = Run({"queue", "list", "--json"});
    QCOMPARE(queueJson.Names, QStringList{"queue-item"});
    QCOMPARE(queueJson.Events.at(0).value("state").toString(), QStringLiteral("failed"));
    QCOMPARE(Tree(FHome->path()), QStringList());
}

// Neither the window's --help nor the command's help needs a display.
void TstCliReal::helpWithoutADisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("help") << QStringList{"help"};
    QTest::newRow("copy --help") << QStringList{"copy", "--help"};
}

void TstCliReal::helpWithoutADisplay() {
    QFETCH(QStringList, args);
    const TRun run = Run(args);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Text()));
    QVERIFY2(run.Out.contains("Exit codes: 0 all copied, 1 some failed, 2 usage error, 3 could "
                              "not connect or log in."),
             qPrintable(run.Text()));
    QCOMPARE(Tree(FHome->path()), QStringList());
}

// mirror and check log in to stored sites or typed logins like copy: an unknown site or a
// missing word is a usage error before any server is asked.
void TstCliReal::mirrorAndCheckNeedTheirSites_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said");
    QTest::newRow("mirror") << QStringList{"mirror", "--dry-run", "A:/x", "B:/y"}
                            << "orvafxp: no stored site is named 'A'\n";
    QTest::newRow("check") << QStringList{"check", "A:/", "B:/"}
                           << "orvafxp: no stored site is named 'A'\n";
    QTest::newRow("check with one site")
        << QStringList{"check", "A:/"}
        << "orvafxp: 'check' takes 2 words, 1 given (orvafxp help lists the commands)\n";
}

void TstCliReal::mirrorAndCheckNeedTheirSites() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const TRun run = Run(args);
    QCOMPARE(run.ExitCode, 2);
    QCOMPARE(QString::fromUtf8(run.Err), said);
}

// A small tree with a file the target lacks, a folder it lacks, a file newer on the source,
// one up to date (the target's is later) and one the source lacks. The dry run prints the
// plan the window's dialog would show and changes nothing; the mirror makes the target equal
// byte for byte, and a second dry run finds nothing to do.
void TstCliReal::mirrorPlansThenMakesEqual() {
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Pyftpdlib, "127.0.0.247");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Vsftpd, "127.0.0.248");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto write = [&](RealFtpServer& server, const QString& path, const QByteArray& bytes,
                           int hoursAgo) {
        QVERIFY(server.WriteFile(path, bytes));
        QFile file(server.FilePath(path));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(now.addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime));
    };
    write(from, "t/keep.txt", "same bytes", 3);
    write(into, "t/keep.txt", "same bytes", 1);
    write(from, "t/new.bin", Noise(3000, 5), 2);
    write(from, "t/sub/newer.txt", "new text v2", 1);
    write(into, "t/sub/newer.txt", "old", 3);
    write(from, "t/fresh/inner.txt", "inner", 2);
    write(into, "t/extra.txt", "only on the target", 2);
    AddSite("Left", from, from.Password());
    AddSite("Right", into, into.Password(), tmNone, true);

    TMirrorPlan expected;
    expected.FoldersToCreate = {"fresh"};
    expected.Copies = {{"new.bin", 3000, TMirrorReason::Missing},
                       {"fresh/inner.txt", 5, TMirrorReason::Missing},
                       {"sub/newer.txt", 11, TMirrorReason::Newer}};
    expected.Deletions = {{"extra.txt", false}};
    expected.UpToDate = 1;
    expected.Extras = 1;
    expected.CopyBytes = 3016;
    const QStringList expectedText = MirrorPlanText(expected);
    // Within one folder the plan keeps the server's listing order, which is the disk's.
    const auto sortedActions = [](QStringList lines) {
        lines.removeLast();
        lines.sort();
        return lines;
    };
    const TRun dry = Run({"mirror", "--dry-run", "--delete", "Left:/t", "Right:/t"});
    QVERIFY2(dry.ExitCode == 0, qPrintable(dry.Text()));
    const QStringList printed = QString::fromUtf8(dry.Out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(printed.size(), expectedText.size());
    QCOMPARE(printed.last(), expectedText.last());
    QCOMPARE(sortedActions(printed), sortedActions(expectedText));
    QVERIFY(printed.indexOf("create folder fresh") <
            printed.indexOf(QRegularExpression(R"(copy fresh/inner\.txt .*)")));
    QCOMPARE(into.ReadFile("t/sub/newer.txt"), QByteArray("old"));
    QVERIFY(QFile::exists(into.FilePath("t/extra.txt")));
    QVERIFY(!QFile::exists(into.FilePath("t/fresh")));
    QVERIFY(!QFile::exists(FSettings->filePath(kQueueFileName)));

    const TRun run = Run({"mirror", "--delete", "Left:/t", "Right:/t"});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Text()));
    QCOMPARE(run.Out, QByteArray("3 copied, 0 failed, 0 skipped\n"));
    QCOMPARE(Tree(into.FilePath("t")), Tree(from.FilePath("t")));
    for (const QString& path : Tree(from.FilePath("t")))
        if (QFileInfo(from.FilePath("t/" + path)).isFile())
            QCOMPARE(into.ReadFile("t/" + path), from.ReadFile("t/" + path));

    const TRun again = Run({"mirror", "--dry-run", "--delete", "Left:/t", "Right:/t"});
    QVERIFY2(again.ExitCode == 0, qPrintable(again.Text()));
    TMirrorPlan nothing;
    nothing.UpToDate = 4;
    QCOMPARE(QString::fromUtf8(again.Out).split(u'\n', Qt::SkipEmptyParts),
             MirrorPlanText(nothing));
    QCOMPARE(Tree(FHome->path()), QStringList());
}

// A pair that lets each other's data connections in copies (0); vsftpd as it ships refuses a
// PORT to another host and a passive connection from one, and the report names the setting
// for each (1).
void TstCliReal::checkFindsTheWayOrTheSetting_data() {
    QTest::addColumn<bool>("refusing");
    QTest::newRow("permitting") << false;
    QTest::newRow("vsftpd refusing") << true;
}

void TstCliReal::checkFindsTheWayOrTheSetting() {
    QFETCH(bool, refusing);
    RealFtpServer first;
    RealFtpServer second;
    second.SetRefuseForeignPort(refusing);
    second.SetRefuseForeignPassive(refusing);
    ORVA_REQUIRE_SERVER(first, FtpServerKind::PureFtpd, "127.0.0.249");
    ORVA_REQUIRE_SERVER(second, FtpServerKind::Vsftpd, "127.0.0.250");
    QVERIFY(first.MakeDir("in"));
    QVERIFY(second.MakeDir("in"));
    AddSite("One", first, first.Password());
    AddSite("Two", second, second.Password());
    const TRun run = Run({"check", "One:/in", "Two:/in"});
    QVERIFY2(run.ExitCode == (refusing ? 1 : 0), qPrintable(run.Text()));
    const QString report = QString::fromUtf8(run.Out);
    for (const bool passive : {true, false}) {
        const QString setting = ForeignAddressSetting(TServerProgram::Vsftpd, passive);
        QVERIFY(setting.contains(passive ? "pasv_promiscuous" : "port_promiscuous"));
        QVERIFY2(report.contains(setting) == refusing, qPrintable(run.Text()));
    }
    // The probe file is gone from both folders.
    QCOMPARE(Tree(first.FilePath("in")), QStringList());
    QCOMPARE(Tree(second.FilePath("in")), QStringList());
}

// Each program sends once and receives once: a folder tree (a nested folder, an empty file, a
// name with a blank) and a single file into a folder, over stored sites.
void TstCliReal::copyTreeByteForByte_data() {
    QTest::addColumn<FtpServerKind>("sender");
    QTest::addColumn<FtpServerKind>("receiver");
    QTest::newRow("pyftpdlib to vsftpd") << FtpServerKind::Pyftpdlib << FtpServerKind::Vsftpd;
    QTest::newRow("vsftpd to proftpd") << FtpServerKind::Vsftpd << FtpServerKind::Proftpd;
    QTest::newRow("proftpd to pure-ftpd") << FtpServerKind::Proftpd << FtpServerKind::PureFtpd;
    QTest::newRow("pure-ftpd to pyftpdlib") << FtpServerKind::PureFtpd << FtpServerKind::Pyftpdlib;
}

void TstCliReal::copyTreeByteForByte() {
    QFETCH(FtpServerKind, sender);
    QFETCH(FtpServerKind, receiver);
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, sender, "127.0.0.243");
    ORVA_REQUIRE_SERVER(into, receiver, "127.0.0.244");
    const QByteArray big = Noise(300 * 1024, 24);
    QVERIFY(from.WriteFile("tree/a.bin", big));
    QVERIFY(from.WriteFile("tree/deeper/with blank.txt", "text\r\nline\n"));
    QVERIFY(from.WriteFile("tree/deeper/empty", QByteArray()));
    QVERIFY(from.WriteFile("single.bin", Noise(5000, 7)));
    QVERIFY(into.MakeDir("in"));
    AddSite("Left", from, from.Password());
    AddSite("Right Side", into, into.Password(), tmNone, true);
    TurnOnTransferLog();

    const TRun tree = Run({"copy", "--json", "Left:/tree", "Right Side:/in/"});
    QVERIFY2(tree.ExitCode == 0, qPrintable(tree.Text()));
    QCOMPARE(into.ReadFile("in/tree/a.bin"), big);
    QCOMPARE(into.ReadFile("in/tree/deeper/with blank.txt"), QByteArray("text\r\nline\n"));
    bool ok = false;
    QCOMPARE(into.ReadFile("in/tree/deeper/empty", &ok), QByteArray());
    QVERIFY(ok);
    QCOMPARE(tree.Names.mid(0, 2), (QStringList{"login", "login"}));
    QCOMPARE(tree.Names.last(), QStringLiteral("queue-done"));
    QCOMPARE(tree.Events.last(), (QJsonObject{{"event", "queue-done"},
                                              {"copied", 3},
                                              {"failed", 0},
                                              {"skipped", 0},
                                              {"cut_short", 0},
                                              {"exit", 0}}));
    QStringList filesEnded;
    for (const QJsonObject& e : tree.Events)
        if (e.value("event") == "item-ended" && !e.value("folder").toBool())
            filesEnded << e.value("source").toString() + " > " + e.value("target").toString() +
                              " " + e.value("state").toString();
    filesEnded.sort();
    QCOMPARE(filesEnded, (QStringList{"Left:/tree/a.bin > Right Side:/in/tree/a.bin done",
                                      "Left:/tree/deeper/empty > Right Side:/in/tree/deeper/empty "
                                      "done",
                                      "Left:/tree/deeper/with blank.txt > Right Side:/in/tree/"
                                      "deeper/with blank.txt done"}));

    const TRun single = Run({"copy", "Left:/single.bin", "Right Side:/in/"});
    QVERIFY2(single.ExitCode == 0, qPrintable(single.Text()));
    QCOMPARE(into.ReadFile("in/single.bin"), Noise(5000, 7));
    // Without --json and without a terminal: the summary only, no progress line.
    QCOMPARE(single.Out, QByteArray("1 copied, 0 failed, 0 skipped\n"));
    QCOMPARE(single.Err, QByteArray());

    // One log line per file of both runs.
    const QStringList log = QString::fromUtf8(FileBytes(FSettings->filePath(kTransferLogFileName)))
                                .split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(log.size(), 4);
    QVERIFY2(log.last().contains("\tLeft:/single.bin\tRight Side:/in/single.bin\t5000\t"),
             qPrintable(log.last()));
    QVERIFY(log.last().contains("\tcopied\t"));
    QCOMPARE(Tree(FHome->path()), QStringList());
    for (const QString& path : Tree(FSettings->path()))
        QVERIFY2(path.startsWith("orvafxp"), qPrintable(path));
}

// A file the sender refuses (some failed: 1), a wrong stored password (could not log in: 3),
// a bad argument and an unknown site (usage: 2), a URL with a password in it (2).
void TstCliReal::exitCodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // in stderr
    QTest::newRow("a refused file")
        << QStringList{"copy", "Left:/locked.bin", "Right:/in/"} << 1 << "550";
    QTest::newRow("a wrong password") << QStringList{"copy", "Wrong:/open.bin", "Right:/in/"} << 3
                                      << "cannot log in to Wrong: 530";
    QTest::newRow("a bad argument")
        << QStringList{"copy", "Left:/open.bin"} << 2 << "'copy' takes 2 words, 1 given";
    QTest::newRow("a site not stored") << QStringList{"copy", "Nowhere:/x", "Right:/in/"} << 2
                                       << "no stored site is named 'Nowhere'";
    QTest::newRow("a password on the command line")
        << QStringList{"copy", "ftp://u:pw@127.0.0.245/x", "Right:/in/"} << 2
        << "a password does not go on the command line";
}

void TstCliReal::exitCodes() {
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, said);
    RealFtpServer from;
    RealFtpServer into;
    // vsftpd reads as its own account: a mode-000 file is refused.
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Vsftpd, "127.0.0.245");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Pyftpdlib, "127.0.0.246");
    QVERIFY(from.WriteFile("locked.bin", "secret"));
    QCOMPARE(::chmod(QFile::encodeName(from.FilePath("locked.bin")).constData(), 0), 0);
    QVERIFY(from.WriteFile("open.bin", "open"));
    QVERIFY(into.MakeDir("in"));
    AddSite("Left", from, from.Password());
    AddSite("Wrong", from, from.Password() + "x");
    AddSite("Right", into, into.Password(), tmNone, true);
    const TRun run = Run(args << "--json");
    QVERIFY2(run.ExitCode == code, qPrintable(run.Text()));
    QVERIFY2(QString::fromUtf8(run.Err).contains(said) || QString::fromUtf8(run.Out).contains(said),
             qPrintable(run.Text()));
    QVERIFY(!run.Events.isEmpty());
    const QJsonObject last = run.Events.last();
    QCOMPARE(last.value("exit").toInt(), code);
    QCOMPARE(last.value("event").toString(), code == 1 ? "queue-done" : "error");
    if (code == 1) {
        QCOMPARE(last.value("failed").toInt(), 1);
        QVERIFY(!QFile::exists(into.FilePath("in/locked.bin")) ||
                into.ReadFile("in/locked.bin").isEmpty());
    }
    QCOMPARE(Tree(FHome->path()), QStringList());
}

// A typed login beside a stored site: its password from ORVAFXP_PASSWORD, its side named
// "user@host:port" in the queue; without the variable and without a terminal the run ends at
// once (2).
void TstCliReal::typedLoginWithPasswordFromEnvironment() {
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Proftpd, "127.0.0.247");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::PureFtpd, "127.0.0.248");
    QVERIFY(from.WriteFile("x/file name.bin", Noise(4096, 3)));
    QVERIFY(into.MakeDir("in"));
    AddSite("Right", into, into.Password(), tmNone, true);
    const QString source = QStringLiteral("ftp://%1@%2:%3/x/file%20name.bin")
                               .arg(from.User(), from.Address())
                               .arg(from.Port());

    const TRun without = Run({"copy", source, "Right:/in/"});
    QVERIFY2(without.ExitCode == 2, qPrintable(without.Text()));
    QVERIFY2(without.Err.contains("ORVAFXP_PASSWORD"), qPrintable(without.Text()));

    const TRun run = Run({"copy", "--json", source, "Right:/in/"},
                         {QStringLiteral("ORVAFXP_PASSWORD=") + from.Password()});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Text()));
    QCOMPARE(into.ReadFile("in/file name.bin"), Noise(4096, 3));
    const TQueueStore store(FSettings->filePath(kQueueFileName));
    const QList<TQueueItem> items = store.Items();
    QCOMPARE(items.size(), 1);
    QCOMPARE(
        items.at(0).Source,
        (TQueueSite{false,
                    QStringLiteral("%1@%2:%3").arg(from.User(), from.Address()).arg(from.Port())}));
    QCOMPARE(items.at(0).SourcePath, QStringLiteral("/x/file name.bin"));
    QCOMPARE(items.at(0).State, TQueueState::Done);
    // The typed password is nowhere in the settings folder.
    for (const QString& path : Tree(FSettings->path()))
        QVERIFY2(!FileBytes(FSettings->filePath(path)).contains(from.Password().toUtf8()),
                 qPrintable(path));
}

// Items queued before (by the window, say) run from the shell; queue list shows them done. An
// item of a typed login from an earlier run fails: nothing can log in with it.
void TstCliReal::queueRunRunsWhatWaits() {
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Pyftpdlib, "127.0.0.243");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Proftpd, "127.0.0.244");
    QVERIFY(from.WriteFile("one.bin", Noise(10000, 1)));
    QVERIFY(from.WriteFile("two.bin", Noise(20000, 2)));
    QVERIFY(into.MakeDir("in"));
    AddSite("Left", from, from.Password());
    AddSite("Right", into, into.Password(), tmNone, true);
    {
        TQueueStore store(FSettings->filePath(kQueueFileName));
        QList<TQueueItem> items;
        for (const char* name : {"one.bin", "two.bin"}) {
            TQueueItem item;
            item.Source = {true, "Left"};
            item.SourcePath = QStringLiteral("/") + name;
            item.Target = {true, "Right"};
            item.TargetPath = QStringLiteral("/in/") + name;
            items << item;
        }
        // A typed login of an earlier run: its password went with that run.
        TQueueItem typed = items.at(0);
        typed.Source = {
            false, QStringLiteral("%1@%2:%3").arg(from.User(), from.Address()).arg(from.Port())};
        typed.TargetPath = "/in/typed.bin";
        items << typed;
        store.Add(items);
    }
    const TRun run = Run({"queue", "run", "--json"});
    QVERIFY2(run.ExitCode == 1, qPrintable(run.Text()));
    QCOMPARE(into.ReadFile("in/one.bin"), Noise(10000, 1));
    QCOMPARE(into.ReadFile("in/two.bin"), Noise(20000, 2));
    QVERIFY(!QFile::exists(into.FilePath("in/typed.bin")));
    QCOMPARE(run.Events.last().value("copied").toInt(), 2);
    QCOMPARE(run.Events.last().value("failed").toInt(), 1);
    const TRun list = Run({"queue", "list"});
    QCOMPARE(list.ExitCode, 0);
    QCOMPARE(QString::fromUtf8(list.Out).count("\tdone\t"), 2);
    QCOMPARE(QString::fromUtf8(list.Out).count("\tfailed\t"), 1);
    QVERIFY2(list.Out.contains("Left:/one.bin -> Right:/in/one.bin"), list.Out.constData());
    QCOMPARE(Tree(FHome->path()), QStringList());
}

// The program killed (SIGKILL) while its queue copies, then run again: the queue file still
// holds every item, the run finishes them, every file arrives whole, and no file that had
// arrived is stored again; the one cut by the kill is resumed where it ended (REST).
void TstCliReal::killedInTheMiddleAndRunAgain() {
    RealFtpServer from;
    RealFtpServer into;
    from.SetRateLimit(1024 * 1024);
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Proftpd, "127.0.0.245");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Vsftpd, "127.0.0.246");
    constexpr int kFiles = 8;
    constexpr int kSize = 768 * 1024;
    QVERIFY(from.MakeDir("tree"));
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(from.WriteFile(QStringLiteral("tree/f%1.bin").arg(i), Noise(kSize, 50 + i)));
    AddSite("Left", from, from.Password());
    AddSite("Right", into, into.Password(), tmNone, true);
    {
        TSettingsFiles files(FSettings->filePath("orvafxp.ini"),
                             FSettings->filePath("orvaftp.ini"));
        Settings settings = files.CurrentSettings();
        settings.Transfer.ExistingFiles = TExistingFiles::ResumeShorter;
        files.SaveSettings(settings);
    }
    const auto whole = [&] {
        int count = 0;
        for (int i = 0; i < kFiles; ++i)
            count +=
                QFileInfo(into.FilePath(QStringLiteral("tree/f%1.bin").arg(i))).size() == kSize;
        return count;
    };
    QProcess first;
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", FHome->path());
    first.setProcessEnvironment(env);
    first.setChildProcessModifier([] { ::setsid(); });
    first.start(QStringLiteral(ORVAFXP_PROGRAM),
                {"--settings-dir", FSettings->path(), "copy", "Left:/tree", "Right:/"});
    QVERIFY(first.waitForStarted(kRunMs));
    QVERIFY2(QTest::qWaitFor([&] { return whole() >= 2 || first.state() == QProcess::NotRunning; },
                             kRunMs),
             first.readAllStandardError().constData());
    QCOMPARE(first.state(), QProcess::Running);
    first.kill(); // SIGKILL: nothing of the program's own runs
    QVERIFY(first.waitForFinished(kRunMs));
    const int before = whole();
    QVERIFY2(before < kFiles, "the copy ended before the kill");
    QStringList arrived;
    int partial = 0;
    for (int i = 0; i < kFiles; ++i) {
        const qint64 size = QFileInfo(into.FilePath(QStringLiteral("tree/f%1.bin").arg(i))).size();
        if (size == kSize)
            arrived << QStringLiteral("f%1.bin").arg(i);
        partial += size > 0 && size < kSize ? 1 : 0;
    }
    const int logBefore = into.Log().size();
    {
        TQueueStore store(FSettings->filePath(kQueueFileName));
        QVERIFY(store.Items().size() >= kFiles); // the folder item and its files
    }

    const TRun again = Run({"queue", "run", "--json"});
    QVERIFY2(again.ExitCode == 0, qPrintable(again.Text()));
    for (int i = 0; i < kFiles; ++i)
        QCOMPARE(into.ReadFile(QStringLiteral("tree/f%1.bin").arg(i)), Noise(kSize, 50 + i));
    const QString second = into.Log().mid(logBefore);
    for (const QString& name : arrived)
        QVERIFY2(!second.contains("STOR " + name), qPrintable(name + " stored again"));
    if (partial > 0)
        QVERIFY2(second.contains("REST "), qPrintable(second.right(2000)));
    qInfo("killed with %d files whole and %d cut short", int(arrived.size()), partial);
    QCOMPARE(Tree(FHome->path()), QStringList());
}

// With stderr on a terminal the run shows one line that updates ("\r" back to its start) and
// ends it with a line break; stdout keeps only the summary.
void TstCliReal::progressLineOnATerminal() {
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Pyftpdlib, "127.0.0.247");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Pyftpdlib, "127.0.0.248");
    QVERIFY(from.WriteFile("t/one.bin", Noise(3000, 1)));
    QVERIFY(from.WriteFile("t/two.bin", Noise(3000, 2)));
    AddSite("Left", from, from.Password());
    AddSite("Right", into, into.Password(), tmNone, true);
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    QCOMPARE(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    const TRun run = Run({"copy", "Left:/t", "Right:/"}, {}, slave);
    ::close(slave);
    QByteArray shown;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    ::close(master);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Text() + shown));
    QCOMPARE(into.ReadFile("t/two.bin"), Noise(3000, 2));
    QCOMPARE(run.Out, QByteArray("2 copied, 0 failed, 0 skipped\n"));
    QVERIFY2(shown.startsWith('\r') && shown.contains("\r2 of 2 files") &&
                 shown.endsWith("\033[K\r\n") && shown.count('\n') == 1,
             shown.toPercentEncoding(" ").constData());
}

// A self-signed certificate is refused (3) unless --accept-fingerprint names it; another
// fingerprint is refused too.
void TstCliReal::certificateOnlyWhenNamed_data() {
    QTest::addColumn<QString>("fingerprint"); // "right", "wrong" or none
    QTest::addColumn<int>("code");
    QTest::newRow("not named") << QString() << 3;
    QTest::newRow("another one named") << "wrong" << 3;
    QTest::newRow("named") << "right" << 0;
}

void TstCliReal::certificateOnlyWhenNamed() {
    QFETCH(QString, fingerprint);
    QFETCH(int, code);
    RealFtpServer from;
    RealFtpServer into;
    from.SetTls(FtpServerTls::Explicit);
    from.SetTlsClearData(true);
    if (!RealFtpServer::Available(FtpServerKind::Proftpd, FtpServerTls::Explicit) &&
        !RealFtpServer::RequiredByCi())
        QSKIP("proftpd with TLS not available");
    QVERIFY2(from.Start(FtpServerKind::Proftpd, "127.0.0.245"), qPrintable(from.Error()));
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Vsftpd, "127.0.0.246");
    QVERIFY(from.WriteFile("tls.bin", Noise(8000, 9)));
    QVERIFY(into.MakeDir("in"));
    AddSite("Secure", from, from.Password(), tmExplicit);
    AddSite("Plain", into, into.Password(), tmNone, true);
    QStringList args{"copy", "--json", "Secure:/tls.bin", "Plain:/in/"};
    if (!fingerprint.isEmpty()) {
        QString print = from.CertificateFingerprint();
        if (fingerprint == "wrong")
            print = QString(print).replace(0, 2, print.startsWith("00") ? "11" : "00");
        args << "--accept-fingerprint" << print.remove(u':').toLower();
    }
    const TRun run = Run(args);
    QVERIFY2(run.ExitCode == code, qPrintable(run.Text()));
    QCOMPARE(run.Events.value(0).value("event").toString(), QStringLiteral("login"));
    QCOMPARE(run.Events.value(0).value("ok").toBool(), code == 0);
    if (code == 0)
        QCOMPARE(into.ReadFile("in/tls.bin"), Noise(8000, 9));
    else
        QVERIFY(!QFile::exists(into.FilePath("in/tls.bin")));
    // Nothing was stored for good: the site still has no fingerprint.
    TSettingsFiles files(FSettings->filePath("orvafxp.ini"), FSettings->filePath("orvaftp.ini"));
    QCOMPARE(files.ReadSite("Secure").TlsFingerprint, QString());
}

QTEST_GUILESS_MAIN(TstCliReal)
#include "tst_cli_real.moc"
