// Program start: the command line (--settings-dir, --help, --version) of the real executable,
// where the settings files are chosen for a build tree, an installed program and a settings
// folder, and a termination signal closing the main window the normal way.

#include "app/quitsignals.h"
#include "app/startup.h"
#include "mainwindow/main.h"
#include "sites/settings.h"
#include "tests/support/testfiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <unistd.h>

namespace {

// Upper bound in milliseconds, used for a whole run in RunProgram and, in the unwritable-settings
// test, for the start and for the wait until the signal handler is installed.
constexpr int kProgramMs = 20000;
constexpr int kExitMs = 10000;
// Serves as both user and group id, given by number so that no account lookup is needed.
constexpr uid_t kNobody = 65534;

// Whether the process has its own handler for the signal (the SigCgt mask of /proc/<pid>/status).
bool CatchesSignal(qint64 pid, int signal) {
    // A pid of a process that is gone, or 0 for one not started, has no such file, so the answer
    // is false and a polling caller simply tries again.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The mask is hexadecimal with signal n at bit n - 1. SIGTERM is 15, so its bit is 14: a mask
    // of 4000 shifted right by 14 leaves 1, which means caught. mid(7) skips the seven characters
    // of "SigCgt:".
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// At file scope because CountSave is a plain function and can carry no state of its own; a test
// that counts must reset it first.
int SaveCount = 0;
void CountSave(const QString&) {
    ++SaveCount;
}

// Makes the missing parent folders, then creates the file empty; an existing file is truncated. A
// failed mkpath shows up as a failed open, so the one result covers both.
bool Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

struct TRun {
    // Stays -1 unless the program ended by itself, so a comparison with any expected code fails
    // after a timeout or a crash.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the real executable to its end and collects both outputs. A failed start, a timeout and a
// crash all return the untouched TRun, without the output gathered so far.
TRun RunProgram(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ORVAFXP_PROGRAM), args);
    TRun run;
    if (!p.waitForFinished(kProgramMs) || p.exitStatus() != QProcess::NormalExit)
        return run;
    run.ExitCode = p.exitCode();
    run.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row of
// that table.
class TstStartup : public QObject {
    Q_OBJECT
private slots:
    void settingsDirOption_data();
    void settingsDirOption();
    void location_data();
    void location();
    void helpAndVersion_data();
    void helpAndVersion();
    void settingsDirThatIsAFile();
    void terminationClosesWindow();
    void terminationWithUnwritableSettingsEnds();
    void closeSavesOnce();
};

void TstStartup::settingsDirOption_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("error"); // empty: the options are usable
    // The first element stands for the program name, which QCommandLineParser::parse skips;
    // without it the first real option would be lost.
    QTest::newRow("none") << QStringList{"orvafxp"} << QString() << QString();
    QTest::newRow("separate value")
        << QStringList{"orvafxp", "--settings-dir", "/tmp/a b"} << QString("/tmp/a b") << QString();
    QTest::newRow("joined value") << QStringList{"orvafxp", "--settings-dir=demo"}
                                  << QString("demo") << QString();
    const QString empty = "--settings-dir needs a folder: the value given is empty";
    QTest::newRow("empty separate value")
        << QStringList{"orvafxp", "--settings-dir", ""} << QString() << empty;
    QTest::newRow("empty joined value")
        << QStringList{"orvafxp", "--settings-dir="} << QString() << empty;
    // The earlier usable value must not rescue the line: the empty one given last still has to be
    // reported.
    QTest::newRow("empty after a good one")
        << QStringList{"orvafxp", "--settings-dir", "a", "--settings-dir", ""} << QString()
        << empty;
}

void TstStartup::settingsDirOption() {
    QFETCH(QStringList, args);
    QFETCH(QString, dir);
    QFETCH(QString, error);
    QCommandLineParser parser;
    AddStartOptions(parser);
    // parse only returns false on bad input, where process would end the test program itself. The
    // rows with an empty value must pass here too, since their error is expected from
    // StartOptionsFrom.
    QVERIFY2(parser.parse(args), qPrintable(parser.errorText()));
    const TStartOptions options = StartOptionsFrom(parser);
    QCOMPARE(options.Error, error);
    // For a rejected command line only the error text is checked; the folder is left open.
    if (error.isEmpty())
        QCOMPARE(options.SettingsDir, dir);
}

void TstStartup::location_data() {
    QTest::addColumn<QString>("settingsDir"); // relative to the temporary folder
    QTest::addColumn<QString>("exeFolder");
    QTest::addColumn<QStringList>("filesMade");
    QTest::addColumn<QString>("settingsPath");
    QTest::addColumn<QString>("siteListPath");
    QTest::addColumn<bool>("installed");
    // Seen from prefix/bin this is ../share/applications, the place that marks an installed
    // program.
    const QString entry = "prefix/share/applications/orvafxp.desktop";
    // Only the settings file goes beside the program; the site list is expected in the
    // configuration folder even here.
    QTest::newRow("build tree: beside the program")
        << QString() << "build/app" << QStringList{} << "build/app/orvafxp.ini"
        << "config/orvaftp.ini" << false;
    QTest::newRow("installed: configuration folder")
        << QString() << "prefix/bin" << QStringList{entry} << "config/orvafxp.ini"
        << "config/orvaftp.ini" << true;
    QTest::newRow("a bin folder without desktop entry: beside the program")
        << QString() << "prefix/bin" << QStringList{} << "prefix/bin/orvafxp.ini"
        << "config/orvaftp.ini" << false;
    // The entry lies below bin instead of next to it, so a search that starts in the program's own
    // folder would wrongly find it.
    QTest::newRow("a desktop entry elsewhere: beside the program")
        << QString() << "prefix/bin" << QStringList{"prefix/bin/share/applications/orvafxp.desktop"}
        << "prefix/bin/orvafxp.ini"
        << "config/orvaftp.ini" << false;
    // InstalledLayout still reports true: the settings folder changes the chosen paths, not the
    // detected layout.
    QTest::newRow("settings folder wins over the installed layout")
        << "demo/settings"
        << "prefix/bin" << QStringList{entry} << "demo/settings/orvafxp.ini"
        << "demo/settings/orvaftp.ini" << true;
    // The folder x is never created, so "demo/./x/../settings/" has to be reduced to
    // "demo/settings" as text, without asking the disk.
    QTest::newRow("settings folder cleaned")
        << "demo/./x/../settings/"
        << "build/app" << QStringList{} << "demo/settings/orvafxp.ini"
        << "demo/settings/orvaftp.ini" << false;
}

void TstStartup::location() {
    QFETCH(QString, settingsDir);
    QFETCH(QString, exeFolder);
    QFETCH(QStringList, filesMade);
    QFETCH(QString, settingsPath);
    QFETCH(QString, siteListPath);
    QFETCH(bool, installed);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir().mkpath(tmp.filePath(exeFolder)));
    for (const QString& file : filesMade)
        QVERIFY(Touch(tmp.filePath(file)));
    TStartOptions options;
    // An absent folder must stay empty. Joined to the temporary path it would become a non-empty
    // one and count as a chosen settings folder.
    if (!settingsDir.isEmpty())
        options.SettingsDir = tmp.filePath(settingsDir);
    QCOMPARE(InstalledLayout(tmp.filePath(exeFolder)), installed);
    const TSettingsLocation location =
        ChooseSettingsLocation(options, tmp.filePath(exeFolder), tmp.filePath("config"));
    QCOMPARE(location.SettingsPath, tmp.filePath(settingsPath));
    QCOMPARE(location.SiteListPath, tmp.filePath(siteListPath));
}

// Both text columns are searched for as substrings. An empty one is contained in every output, so
// it checks nothing.
void TstStartup::helpAndVersion_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outHas");
    QTest::addColumn<QString>("errHas");
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QString("OrvaFXP %1\n").arg(ORVAFXP_VERSION) << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << QString("OrvaFXP %1\n").arg(ORVAFXP_VERSION)
                        << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--settings-dir <dir>" << QString();
    QTest::newRow("--help names the program's work")
        << QStringList{"--help"} << 0 << "directly from one FTP server to another" << QString();
    const QString exitCodes =
        "Exit codes: 0 all copied, 1 some failed, 2 usage error, 3 could not connect";
    QTest::newRow("--help lists the commands' exit codes")
        << QStringList{"--help"} << 0 << exitCodes << QString();
    QTest::newRow("help, the command") << QStringList{"help"} << 0 << exitCodes << QString();
    QTest::newRow("an unknown command")
        << QStringList{"frobnicate"} << 2 << QString() << "unknown command 'frobnicate'";
    // Errors that Qt's own parser finds end with 1, while those the program detects itself, such
    // as an unknown command or an empty folder, end with 2.
    QTest::newRow("unknown option")
        << QStringList{"--no-such-option"} << 1 << QString() << "Unknown option 'no-such-option'";
    QTest::newRow("settings folder without value")
        << QStringList{"--settings-dir"} << 1 << QString() << "Missing value after";
    // An empty folder would put the files beside the program without a word.
    QTest::newRow("empty settings folder")
        << QStringList{"--settings-dir", ""} << 2 << QString()
        << "orvafxp: --settings-dir needs a folder: the value given is empty\n";
    QTest::newRow("empty joined settings folder")
        << QStringList{"--settings-dir="} << 2 << QString()
        << "orvafxp: --settings-dir needs a folder: the value given is empty\n";
}

void TstStartup::helpAndVersion() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, outHas);
    QFETCH(QString, errHas);
    const TRun run = RunProgram(args);
    QCOMPARE(run.ExitCode, exitCode);
    QVERIFY2(run.Out.contains(outHas), qPrintable(run.Out));
    QVERIFY2(run.Err.contains(errHas), qPrintable(run.Err));
}

void TstStartup::settingsDirThatIsAFile() {
    QTemporaryDir tmp;
    QVERIFY(Touch(tmp.filePath("plain")));
    const TRun run = RunProgram({"--settings-dir", tmp.filePath("plain")});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains("is not a folder"), qPrintable(run.Err));
    QString error;
    // Neither "new" nor "settings" exists yet, so the missing parent has to be created as well.
    QVERIFY(PrepareSettingsDir(tmp.filePath("new/settings"), error));
    QVERIFY(QFileInfo(tmp.filePath("new/settings")).isDir());
    // Masks out everything but read access for others: mode 0755 would leave that bit set and
    // fail, 0700 leaves nothing and passes.
    QCOMPARE(QFileInfo(tmp.filePath("new/settings")).permissions() & QFile::ReadOther,
             QFile::Permissions());
}

void TstStartup::terminationClosesWindow() {
    // Declared before the window, so it is destroyed after it and the folder still exists while
    // the window goes away.
    QTemporaryDir tmp;
    const QString settings = tmp.filePath("orvafxp.ini");
    TfrmMain window(nullptr, settings, tmp.filePath("orvaftp.ini"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // With no file beforehand, the values read at the end can only come from the closing.
    QVERIFY(!QFile::exists(settings));
    // Must come before the raise: with the default action SIGTERM would kill the test program
    // itself.
    CloseWindowsOnTermination();
    ::raise(SIGTERM);
    // The macro keeps the event loop running while it waits, which lets a close triggered by the
    // signal be carried out.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    // Closed through its close event: the placement is in the file.
    TIniFile ini(settings);
    // The defaults 0 here and -1 for the width are values that fail the checks, so a missing key
    // cannot pass.
    QCOMPARE(ini.ReadInteger("_Setup_", "WindowState", 0) != 0, true);
    QCOMPARE(ini.ReadInteger("_Setup_", "Width", -1), window.width());
}

// A session's logout sends SIGTERM and waits: a placement the read-only folder refuses must not
// hold the program in a message box. Root may write anywhere, so the program runs as nobody.
void TstStartup::terminationWithUnwritableSettingsEnds() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = tmp.filePath("settings");
    QVERIFY(QDir().mkpath(folder));
    const QString settings = folder + "/orvafxp.ini";
    QVERIFY(Touch(settings));
    const bool root = ::geteuid() == 0;
    // The temporary folder itself is handed over too, because it is open to its owner only and
    // nobody could not reach the settings through it.
    if (root)
        for (const QString& path : {tmp.path(), folder, settings})
            QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
    // Comes after Touch, which needs a writable folder. The owner may list and enter it, but
    // nothing can be created or renamed inside.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables point into the temporary folder to keep the run away from the user's real
    // configuration; the offscreen platform needs no display.
    env.insert("HOME", tmp.path());
    env.insert("XDG_CONFIG_HOME", tmp.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    if (root)
        program.setChildProcessModifier([] {
            // Runs in the child between fork and exec. The order matters: after setuid the process
            // would lack the right to change its groups. _exit leaves without running the parent's
            // exit handlers in the copy.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(125);
        });
    program.start(QStringLiteral(ORVAFXP_PROGRAM), {"--settings-dir", folder});
    QVERIFY(program.waitForStarted(kProgramMs));
    // A SIGTERM sent before the handler exists would end the program by the default action and
    // count as a crash, so the test polls until the signal is caught.
    QVERIFY(
        QTest::qWaitFor([&] { return CatchesSignal(program.processId(), SIGTERM); }, kProgramMs));
    ::kill(pid_t(program.processId()), SIGTERM);
    // Kept in a variable instead of being checked at once, since a failing check returns from the
    // test and would skip the cleanup below.
    const bool ended = program.waitForFinished(kExitMs);
    if (!ended) {
        program.kill(); // a second SIGTERM would end it anyway; this one is ours to end
        program.waitForFinished(kExitMs);
    }
    // Without write permission the temporary folder could not be emptied and removed afterwards,
    // unless the test runs as root.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(ended, "the program stayed alive after SIGTERM");
    // Death by a signal is reported as CrashExit, so this proves that the program left through its
    // own exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(err.contains("orvafxp: Unable to write to " + settings + "\n"), qPrintable(err));
    // The file is still as empty as Touch made it: the refused save left no partial content.
    QCOMPARE(FileBytes(settings), QByteArray());
}

// Closing writes the placement and the log height in one save, so one sync of the disk.
void TstStartup::closeSavesOnce() {
    QTemporaryDir tmp;
    const QString settings = tmp.filePath("orvafxp.ini");
    TfrmMain window(nullptr, settings, tmp.filePath("orvaftp.ini"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Gives the window a size other than the one it was shown with, so the width read back below
    // must be the one at closing.
    window.resize(window.width() + 10, window.height() + 10);
    // Reset and probe come right before the close, so saves made while the window was built or
    // shown are not counted.
    SaveCount = 0;
    SetIniSaveProbe(CountSave);
    QVERIFY(window.close());
    // Removed before the checks, which return from the test when they fail and would leave the
    // probe set.
    SetIniSaveProbe(nullptr);
    QCOMPARE(SaveCount, 1);
    TIniFile ini(settings);
    QCOMPARE(ini.ReadInteger("_Setup_", "Width", -1), window.width());
    QVERIFY(ini.ReadInteger("_Setup_", "StatusSize", 0) > 0);
}

// Supplies main with an application object, which the tests that build a window need. The moc
// include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
