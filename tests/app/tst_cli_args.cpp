// The command line of the subcommands without a window: the words and options of each command,
// the two forms of an endpoint, the password sources, the events and the exit-code rule.

#include "app/cli_args.h"
#include "app/cli_endpoint.h"
#include "app/cli_events.h"
#include "app/cli_password.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kPrint =
    QStringLiteral("AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:"
                   "CD:EF:01:23:45:67:89");

// One text per parse, every field, so a row checks that nothing else was set.
QString Summary(const TCliArgs& a) {
    if (!a.Error.isEmpty())
        return QStringLiteral("error");
    return QStringLiteral("cmd%1 [%2] dir=%3%4 json%5 dry%6 del%7 newer%8 fp%9")
        .arg(int(a.Command))
        .arg(a.Words.join(u'|'), a.SettingsDir, a.SettingsDirGiven ? "!" : "")
        .arg(int(a.Json))
        .arg(int(a.DryRun))
        .arg(int(a.Delete))
        .arg(int(a.Newer))
        .arg(a.AcceptFingerprints.size());
}

QString Cmd(TCliCommand c) {
    return QString::number(int(c));
}

} // namespace

class TstCliArgs : public QObject {
    Q_OBJECT
private slots:
    void invocation_data();
    void invocation();
    void parse_data();
    void parse();
    void errorsSayWhy();
    void fingerprint_data();
    void fingerprint();
    void endpoint_data();
    void endpoint();
    void targetPath_data();
    void targetPath();
    void password_data();
    void password();
    void eventsAreOneJsonLineEach();
    void exitCode_data();
    void exitCode();
    void progressLine_data();
    void progressLine();
};

void TstCliArgs::invocation_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("cli");
    QTest::newRow("nothing: the window") << QStringList{} << false;
    QTest::newRow("settings folder only: the window")
        << QStringList{"--settings-dir", "copy"} << false;
    QTest::newRow("settings folder, = form") << QStringList{"--settings-dir=x"} << false;
    QTest::newRow("Qt's -platform value is no command")
        << QStringList{"-platform", "offscreen"} << false;
    QTest::newRow("--help: the window's") << QStringList{"--help"} << false;
    QTest::newRow("a command") << QStringList{"sites", "list"} << true;
    QTest::newRow("a command after the folder")
        << QStringList{"--settings-dir", "d", "queue", "list"} << true;
    QTest::newRow("an unknown word is a command line too") << QStringList{"frobnicate"} << true;
}

void TstCliArgs::invocation() {
    QFETCH(QStringList, args);
    QFETCH(bool, cli);
    QCOMPARE(IsCliInvocation(args), cli);
}

void TstCliArgs::parse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("summary");
    const QString copy = Cmd(TCliCommand::Copy);
    QTest::newRow("copy") << QStringList{"copy", "A:/x", "B:/y"}
                          << "cmd" + copy + " [A:/x|B:/y] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("options anywhere")
        << QStringList{"--json", "copy", "A:/x", "--settings-dir", "/s", "B:/y"}
        << "cmd" + copy + " [A:/x|B:/y] dir=/s! json1 dry0 del0 newer0 fp0";
    QTest::newRow("after -- a word may start with a dash")
        << QStringList{"copy", "--", "-A:/x", "B:/y"}
        << "cmd" + copy + " [-A:/x|B:/y] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("two fingerprints")
        << QStringList{"copy", "A:/x",
                       "B:/y", "--accept-fingerprint",
                       kPrint, "--accept-fingerprint=" + QString(kPrint).remove(u':').toLower()}
        << "cmd" + copy + " [A:/x|B:/y] dir= json0 dry0 del0 newer0 fp2";
    QTest::newRow("mirror takes its options")
        << QStringList{"mirror", "--dry-run", "--delete", "--newer", "A:/x", "B:/y"}
        << "cmd" + Cmd(TCliCommand::Mirror) + " [A:/x|B:/y] dir= json0 dry1 del1 newer1 fp0";
    QTest::newRow("check") << QStringList{"check", "A:/", "B:/"}
                           << "cmd" + Cmd(TCliCommand::Check) +
                                  " [A:/|B:/] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("queue list") << QStringList{"queue", "list", "--json"}
                                << "cmd" + Cmd(TCliCommand::QueueList) +
                                       " [] dir= json1 dry0 del0 newer0 fp0";
    QTest::newRow("queue run") << QStringList{"queue", "run"}
                               << "cmd" + Cmd(TCliCommand::QueueRun) +
                                      " [] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("sites list") << QStringList{"sites", "list"}
                                << "cmd" + Cmd(TCliCommand::SitesList) +
                                       " [] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("help word") << QStringList{"help"}
                               << "cmd" + Cmd(TCliCommand::Help) +
                                      " [] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("--help after a command")
        << QStringList{"copy", "--help"}
        << "cmd" + Cmd(TCliCommand::Help) + " [] dir= json0 dry0 del0 newer0 fp0";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "error";
    QTest::newRow("queue without its word") << QStringList{"queue"} << "error";
    QTest::newRow("queue with another word") << QStringList{"queue", "drop"} << "error";
    QTest::newRow("copy with one word") << QStringList{"copy", "A:/x"} << "error";
    QTest::newRow("copy with three words")
        << QStringList{"copy", "A:/x", "B:/y", "C:/z"} << "error";
    QTest::newRow("sites list with a word") << QStringList{"sites", "list", "x"} << "error";
    QTest::newRow("copy takes no --dry-run")
        << QStringList{"copy", "--dry-run", "A:/x", "B:/y"} << "error";
    QTest::newRow("unknown option") << QStringList{"copy", "--fast", "A:/x", "B:/y"} << "error";
    QTest::newRow("settings folder without a value")
        << QStringList{"sites", "list", "--settings-dir"} << "error";
    QTest::newRow("settings folder empty")
        << QStringList{"sites", "list", "--settings-dir="} << "error";
    QTest::newRow("fingerprint too short")
        << QStringList{"copy", "A:/x", "B:/y", "--accept-fingerprint", "AB:CD"} << "error";
    QTest::newRow("fingerprint without a value")
        << QStringList{"copy", "A:/x", "B:/y", "--accept-fingerprint"} << "error";
    QTest::newRow("three fingerprints") << QStringList{"copy", "A:/x",
                                                       "B:/y", "--accept-fingerprint",
                                                       kPrint, "--accept-fingerprint",
                                                       kPrint, "--accept-fingerprint",
                                                       kPrint}
                                        << "error";
    QTest::newRow("a fingerprint for a command without login")
        << QStringList{"sites", "list", "--accept-fingerprint", kPrint} << "error";
}

void TstCliArgs::parse() {
    QFETCH(QStringList, args);
    QFETCH(QString, summary);
    QCOMPARE(Summary(ParseCliArgs(args)), summary);
}

void TstCliArgs::errorsSayWhy() {
    QCOMPARE(ParseCliArgs({"frobnicate"}).Error, QStringLiteral("unknown command 'frobnicate'"));
    QCOMPARE(ParseCliArgs({"copy", "A:/x"}).Error, QStringLiteral("'copy' takes 2 words, 1 given"));
    QCOMPARE(ParseCliArgs({"copy", "--delete", "A:/x", "B:/y"}).Error,
             QStringLiteral("unknown option '--delete' for 'copy'"));
    QVERIFY(CliUsageText().contains(QLatin1String("Exit codes: 0 all copied, 1 some failed, 2 "
                                                  "usage error, 3 could not connect")));
}

void TstCliArgs::fingerprint_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("engine");
    const QString bare = QString(kPrint).remove(u':');
    QTest::newRow("engine form") << kPrint << kPrint;
    QTest::newRow("bare lower case") << bare.toLower() << kPrint;
    QTest::newRow("with a SHA256: prefix and blanks") << "  SHA256:" + bare + " " << kPrint;
    QTest::newRow("one digit short") << bare.left(63) << QString();
    QTest::newRow("one digit long") << bare + "0" << QString();
    QTest::newRow("not hex") << bare.left(63) + "g" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TstCliArgs::fingerprint() {
    QFETCH(QString, typed);
    QFETCH(QString, engine);
    QCOMPARE(NormalizedFingerprint(typed), engine);
}

void TstCliArgs::endpoint_data() {
    QTest::addColumn<QString>("text");
    // stored|name|path or typed|name|path|host|port|user|tls, or "error"
    QTest::addColumn<QString>("summary");
    QTest::newRow("stored site") << "Left:/pub/a.bin"
                                 << "stored|Left|/pub/a.bin";
    QTest::newRow("stored site with blanks and a slash in its name") << "Work/Server A:/in/"
                                                                     << "stored|Work/Server A|/in/";
    QTest::newRow("the longer stored name wins") << "Left:2:/x"
                                                 << "stored|Left:2|/x";
    QTest::newRow("stored site, root") << "Left:/"
                                       << "stored|Left|/";
    QTest::newRow("stored site, relative path") << "Left:pub"
                                                << "error";
    QTest::newRow("stored site, no path") << "Left:"
                                          << "error";
    QTest::newRow("site not stored") << "Right:/x"
                                     << "error";
    QTest::newRow("neither form") << "just-a-word"
                                  << "error";
    QTest::newRow("ftp") << "ftp://bob@127.0.0.5:2121/pub/a b"
                         << "typed|bob@127.0.0.5:2121|/pub/a b|127.0.0.5|2121|bob|0";
    QTest::newRow("ftp, percent-encoded") << "ftp://b%40x@127.0.0.5/a%20b"
                                          << "typed|b@x@127.0.0.5:21|/a b|127.0.0.5|21|b@x|0";
    QTest::newRow("ftp without user: anonymous")
        << "ftp://127.0.0.5"
        << "typed|anonymous@127.0.0.5:21|/|127.0.0.5|21|anonymous|0";
    QTest::newRow("ftps, explicit") << "ftps://bob@127.0.0.5/in/"
                                    << "typed|bob@127.0.0.5:21|/in/|127.0.0.5|21|bob|1";
    QTest::newRow("ftps-implicit, its own port")
        << "ftps-implicit://bob@127.0.0.5/x"
        << "typed|bob@127.0.0.5:990|/x|127.0.0.5|990|bob|2";
    QTest::newRow("IPv6") << "ftp://bob@[::1]:2121/x"
                          << "typed|bob@[::1]:2121|/x|::1|2121|bob|0";
    QTest::newRow("scheme in capitals") << "FTP://bob@127.0.0.5/x"
                                        << "typed|bob@127.0.0.5:21|/x|127.0.0.5|21|bob|0";
    QTest::newRow("password in the URL") << "ftp://bob:secret@127.0.0.5/x"
                                         << "error";
    QTest::newRow("empty password in the URL") << "ftp://bob:@127.0.0.5/x"
                                               << "error";
    QTest::newRow("a port and an @ in the path is no password")
        << "ftp://127.0.0.5:2121/a@b"
        << "typed|anonymous@127.0.0.5:2121|/a@b|127.0.0.5|2121|"
           "anonymous|0";
    QTest::newRow("no host") << "ftp:///x"
                             << "error";
    QTest::newRow("port 0") << "ftp://bob@127.0.0.5:0/x"
                            << "error";
    QTest::newRow("port too big") << "ftp://bob@127.0.0.5:70000/x"
                                  << "error";
    QTest::newRow("other scheme") << "sftp://bob@127.0.0.5/x"
                                  << "error";
}

void TstCliArgs::endpoint() {
    QFETCH(QString, text);
    QFETCH(QString, summary);
    QString error = QStringLiteral("marker");
    const std::optional<TCliEndpoint> e =
        ParseEndpoint(text, {"Left", "Left:2", "Work/Server A"}, error);
    if (!e) {
        QCOMPARE(QStringLiteral("error"), summary);
        QVERIFY(error != QLatin1String("marker") && !error.isEmpty());
        return;
    }
    QCOMPARE(error, QStringLiteral("marker"));
    QString got =
        QStringLiteral("%1|%2|%3").arg(e->Site.Stored ? "stored" : "typed", e->Site.Name, e->Path);
    if (!e->Site.Stored)
        got += QStringLiteral("|%1|%2|%3|%4")
                   .arg(e->Typed.Host)
                   .arg(e->Typed.Port)
                   .arg(e->Typed.User)
                   .arg(int(e->Typed.TlsMode));
    else
        QVERIFY(e->Typed.Host.isEmpty());
    QVERIFY(e->Typed.Password.isEmpty());
    QCOMPARE(got, summary);
}

void TstCliArgs::targetPath_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    QTest::newRow("whole path") << "/pub/a.bin"
                                << "/in/b.bin"
                                << "/in/b.bin";
    QTest::newRow("into a folder") << "/pub/a.bin"
                                   << "/in/"
                                   << "/in/a.bin";
    QTest::newRow("folder into a folder") << "/pub/tree/"
                                          << "/in/"
                                          << "/in/tree";
    QTest::newRow("into the root") << "/pub/a.bin"
                                   << "/"
                                   << "/a.bin";
    QTest::newRow("the root into a folder") << "/"
                                            << "/in/"
                                            << "/in";
    QTest::newRow("the root into the root") << "/"
                                            << "/"
                                            << "/";
}

void TstCliArgs::targetPath() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, path);
    QCOMPARE(TargetPathFor(source, target), path);
}

void TstCliArgs::password_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("emptyOk");
    QTest::addColumn<QVariant>("environment"); // invalid: not set
    QTest::addColumn<QVariant>("terminal");    // invalid: no terminal
    QTest::addColumn<QVariant>("chosen");      // invalid: none
    QTest::addColumn<int>("asked");
    const QVariant none;
    QTest::newRow("stored wins") << "s" << false << QVariant("e") << QVariant("t") << QVariant("s")
                                 << 0;
    QTest::newRow("environment next")
        << "" << false << QVariant("e") << QVariant("t") << QVariant("e") << 0;
    QTest::newRow("an empty environment value counts")
        << "" << false << QVariant("") << QVariant("t") << QVariant("") << 0;
    QTest::newRow("terminal last") << "" << false << none << QVariant("t") << QVariant("t") << 1;
    QTest::newRow("nothing anywhere") << "" << false << none << none << none << 1;
    QTest::newRow("nothing, a stored site logs in with an empty one")
        << "" << true << none << none << QVariant("") << 1;
}

void TstCliArgs::password() {
    QFETCH(QString, stored);
    QFETCH(bool, emptyOk);
    QFETCH(QVariant, environment);
    QFETCH(QVariant, terminal);
    QFETCH(QVariant, chosen);
    QFETCH(int, asked);
    TPasswordSources sources;
    if (environment.isValid())
        sources.Environment = environment.toString();
    int askedCount = 0;
    QString prompt;
    sources.AskTerminal = [&](const QString& text) -> std::optional<QString> {
        ++askedCount;
        prompt = text;
        if (!terminal.isValid())
            return std::nullopt;
        return terminal.toString();
    };
    const std::optional<QString> got = ChoosePassword(stored, "bob@h:21", emptyOk, sources);
    QCOMPARE(got.has_value(), chosen.isValid());
    if (got)
        QCOMPARE(*got, chosen.toString());
    QCOMPARE(askedCount, asked);
    if (asked > 0)
        QCOMPARE(prompt, QStringLiteral("Password for bob@h:21: "));
}

void TstCliArgs::eventsAreOneJsonLineEach() {
    TQueueItem item;
    item.Id = 7;
    item.Source = {true, QStringLiteral("Left")};
    item.SourcePath = QStringLiteral("/pub/a\tb\n.bin");
    item.Target = {false, QStringLiteral("bob@127.0.0.5:21")};
    item.TargetPath = QStringLiteral("/in/a.bin");
    item.State = TQueueState::Failed;
    item.LastReply = QStringLiteral("550 \"a.bin\": Permission denied");
    item.Size = 1234;
    const QByteArray line = JsonLine(ItemEndedEvent(item, 1.5));
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1); // a name's line break stays inside its string
    QJsonParseError error{};
    const QJsonObject back = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject expected{{"event", "item-ended"},
                               {"id", 7},
                               {"source", "Left:/pub/a\tb\n.bin"},
                               {"target", "bob@127.0.0.5:21:/in/a.bin"},
                               {"folder", false},
                               {"state", "failed"},
                               {"reply", "550 \"a.bin\": Permission denied"},
                               {"size", 1234},
                               {"seconds", 1.5}};
    QCOMPARE(back, expected);
    const QJsonObject done =
        QJsonDocument::fromJson(JsonLine(QueueDoneEvent({3, 1, 2, 0}, 1))).object();
    QCOMPARE(done, (QJsonObject{{"event", "queue-done"},
                                {"copied", 3},
                                {"failed", 1},
                                {"skipped", 2},
                                {"cut_short", 0},
                                {"exit", 1}}));
}

void TstCliArgs::exitCode_data() {
    QTest::addColumn<int>("copied");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("cutShort");
    QTest::addColumn<int>("code");
    QTest::newRow("all copied") << 3 << 0 << 0 << 0 << 0;
    QTest::newRow("skipped files are no failure") << 1 << 0 << 2 << 0 << 0;
    QTest::newRow("nothing to do") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("one failed") << 3 << 1 << 0 << 0 << 1;
    QTest::newRow("one cut short") << 3 << 0 << 0 << 1 << 1;
}

void TstCliArgs::exitCode() {
    QFETCH(int, copied);
    QFETCH(int, failed);
    QFETCH(int, skipped);
    QFETCH(int, cutShort);
    QFETCH(int, code);
    QCOMPARE(ExitCodeFor({copied, failed, skipped, cutShort}), code);
}

void TstCliArgs::progressLine_data() {
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << 3 << 0 << "a.bin" << 80 << "3 of 10 files  a.bin";
    QTest::newRow("with failures") << 3 << 2 << "" << 80 << "3 of 10 files, 2 failed";
    QTest::newRow("a line break in a name stays on the line")
        << 0 << 0 << "a\nb\rc" << 80 << "0 of 10 files  a b c";
    QTest::newRow("cut to the terminal")
        << 3 << 0 << "a-long-name.bin" << 20 << "3 of 10 files  a-..."; // 17 + "..."
}

void TstCliArgs::progressLine() {
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(QString, current);
    QFETCH(int, width);
    QFETCH(QString, line);
    QCOMPARE(ProgressLineText(done, 10, failed, current, width), line);
}

QTEST_GUILESS_MAIN(TstCliArgs)
#include "tst_cli_args.moc"
