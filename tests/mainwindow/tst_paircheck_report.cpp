// The pair check's decisions without servers: which program a server's words name, the setting
// a refusal points to, the report's text, and the pair memory's file.

#include "mainwindow/paircheck_report.h"
#include "mainwindow/pairmemory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs the report, recognition and memory functions on hand-built values, so no FTP session is
// opened. A slot ending in _data fills a table, and Qt Test runs the slot of the same name once
// for each row, fetching the columns by name. Report rows pass through Probe and Result into
// PairCheckReport, while the memory cases write and reread an INI file in a temporary folder of
// their own, so no case depends on another. The declaration here lets TServerProgram be held in a
// table column.
Q_DECLARE_METATYPE(TServerProgram)

namespace {

// Sides are numbered 0 for left and 1 for right. Probe(1, Plain, false, 0, "PORT", ...) is a
// failed try with the right server passive, in which the left one refused PORT. A refusing side of
// -1 stands for neither server, which also suits a probe that worked.
TPairProbe Probe(int passive, TProbeLink link, bool worked, int refusing = -1,
                 const QString& refused = {}, const QString& reply = {}) {
    TPairProbe probe;
    probe.PassiveSide = passive;
    probe.Link = link;
    probe.Worked = worked;
    probe.RefusingSide = refusing;
    probe.Refused = refused;
    probe.Reply = reply;
    return probe;
}

// Names and programs are indexed by the same side numbers the probes use, so left must stay at 0.
// Rows that need NotProbed, LeftBehind or NotRemembered set them on the returned value.
TPairCheckResult Result(const QList<TPairProbe>& probes,
                        TServerProgram left = TServerProgram::Unknown,
                        TServerProgram right = TServerProgram::Unknown) {
    TPairCheckResult result;
    result.Names[0] = QStringLiteral("left");
    result.Names[1] = QStringLiteral("right");
    result.Programs[0] = left;
    result.Programs[1] = right;
    result.Probes = probes;
    // The left-behind row looks for this exact name in the report, so the two must change
    // together.
    result.TempName = QStringLiteral(".orvafxp-check-0000abcd");
    return result;
}

} // namespace

class TestPairCheckReport : public QObject {
    Q_OBJECT
private slots:
    void recognize_data();
    void recognize();
    void setting_data();
    void setting();
    void report_data();
    void report();
    void firstWorkingPrefersProtected();
    void memoryPairIsUnordered();
    void memoryIgnoresStrangers();
    void memoryUnwritable();
};

void TestPairCheckReport::recognize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TServerProgram>("program");
    QTest::newRow("vsftpd greeting") << "220 (vsFTPd 3.0.3)\r\n" << TServerProgram::Vsftpd;
    QTest::newRow("proftpd greeting")
        << "220 ProFTPD Server (ProFTPD Default Installation) [127.0.0.2]\r\n"
        << TServerProgram::Proftpd;
    // The whole reply is handed over as one text. The program's name stands only in its first
    // line, so looking at the last line alone would miss it.
    QTest::newRow("pure-ftpd multi-line greeting")
        << "220---------- Welcome to Pure-FTPd [privsep] [TLS] ----------\r\n220-You are user "
           "number 1 of 50 allowed.\r\n220 You will be disconnected after 15 minutes of "
           "inactivity.\r\n"
        << TServerProgram::PureFtpd;
    QTest::newRow("pyftpdlib greeting") << "220 pyftpdlib 1.5.7 ready.\r\n"
                                        << TServerProgram::Pyftpdlib;
    // This refusal and the next two do not contain the program's name: the wording alone has to
    // identify it, which helps when the greeting says nothing.
    QTest::newRow("vsftpd passive refusal")
        << "425 Security: Bad IP connecting." << TServerProgram::Vsftpd;
    QTest::newRow("pure-ftpd PORT refusal")
        << "500 I won't open a connection to 127.0.0.3 (only to 127.0.0.1)"
        << TServerProgram::PureFtpd;
    QTest::newRow("pyftpdlib PORT refusal")
        << "501 Rejected data connection to foreign address 127.0.0.3:2121."
        << TServerProgram::Pyftpdlib;
    QTest::newRow("plain greeting") << "220 Welcome\r\n" << TServerProgram::Unknown;
    // Both vsftpd and ProFTPD answer with this wording, so settling on either could put the wrong
    // program's setting in the report.
    QTest::newRow("shared refusal names no one")
        << "500 Illegal PORT command." << TServerProgram::Unknown;
    QTest::newRow("empty") << "" << TServerProgram::Unknown;
}

void TestPairCheckReport::recognize() {
    QFETCH(QString, text);
    QFETCH(TServerProgram, program);
    QCOMPARE(RecognizeServer(text), program);
}

void TestPairCheckReport::setting_data() {
    QTest::addColumn<TServerProgram>("program");
    // True asks for the setting that lets the server accept a foreign connection to its passive
    // port, false for the one that lets it take a PORT naming another host.
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QString>("names");
    QTest::newRow("vsftpd active") << TServerProgram::Vsftpd << false << "port_promiscuous=YES";
    QTest::newRow("vsftpd passive") << TServerProgram::Vsftpd << true << "pasv_promiscuous=YES";
    QTest::newRow("proftpd active") << TServerProgram::Proftpd << false << "AllowForeignAddress on";
    QTest::newRow("proftpd passive") << TServerProgram::Proftpd << true << "AllowForeignAddress on";
    // ForeignAddressSetting is not told the login, so it cannot choose by it between the switch
    // for users and the one for anonymous logins. This row looks for the first and the next row
    // for the second; the comparison is case-sensitive, which keeps -w and -W apart.
    QTest::newRow("pure-ftpd") << TServerProgram::PureFtpd << true << "-w (AllowUserFXP yes)";
    QTest::newRow("pure-ftpd anonymous")
        << TServerProgram::PureFtpd << false << "-W (AllowAnonymousFXP yes)";
    QTest::newRow("pyftpdlib") << TServerProgram::Pyftpdlib << false
                               << "permit_foreign_addresses = True";
    QTest::newRow("unknown") << TServerProgram::Unknown << false << "";
}

void TestPairCheckReport::setting() {
    QFETCH(TServerProgram, program);
    QFETCH(bool, passive);
    QFETCH(QString, names);
    const QString setting = ForeignAddressSetting(program, passive);
    // An empty expectation needs an exact comparison, because contains() with an empty string is
    // true for every text and the unknown program's row could never fail.
    if (names.isEmpty())
        QCOMPARE(setting, QString());
    else
        QVERIFY2(setting.contains(names), qPrintable(setting));
    // vsftpd's two settings are not interchangeable.
    if (program == TServerProgram::Vsftpd)
        QVERIFY(!setting.contains(passive ? "port_promiscuous" : "pasv_promiscuous"));
}

// The lacks column matters as much as contains: it catches advice that is printed in addition to
// the right one, or for a refusal it does not fit.
void TestPairCheckReport::report_data() {
    QTest::addColumn<TPairCheckResult>("result");
    QTest::addColumn<QStringList>("contains");
    QTest::addColumn<QStringList>("lacks");
    const TServerProgram vs = TServerProgram::Vsftpd;
    const TServerProgram py = TServerProgram::Pyftpdlib;
    // The refusing side 0 is not the passive side 1, so the left server refused as the active one,
    // and the advice is vsftpd's PORT setting, not its passive one.
    QTest::newRow("one way works, the other refused PORT")
        << Result({Probe(1, TProbeLink::Plain, false, 0, "PORT", "500 Illegal PORT command."),
                   Probe(0, TProbeLink::Plain, true)},
                  vs, py)
        << QStringList{"Site-to-site copies work with the left server passive, the right "
                       "server connecting to it.",
                       "the left server refused PORT (\"500 Illegal PORT command.\"). vsftpd "
                       "allows it with \"port_promiscuous=YES\""}
        << QStringList{"No site-to-site copy", "pasv_promiscuous"};
    // Here side 0 is both passive and refusing: it turned away the connection coming in to its
    // passive port. The same program as in the row above therefore gets the other setting.
    QTest::newRow("passive refusal of the connection")
        << Result({Probe(0, TProbeLink::Plain, false, 0, "the data connection",
                         "425 Security: Bad IP connecting.")},
                  vs, py)
        << QStringList{"No site-to-site copy works", "the left server refused the data connection",
                       "\"pasv_promiscuous=YES\""}
        << QStringList{"port_promiscuous"};
    // An empty reply means the server said nothing, so the text speaks of an unanswered connection
    // and must not leave empty brackets where the quoted reply would go.
    QTest::newRow("silent passive port")
        << Result({Probe(1, TProbeLink::Plain, false, 1, "the data connection", "")}, vs,
                  TServerProgram::PureFtpd)
        << QStringList{"the right server left the data connection unanswered", "AllowUserFXP"}
        << QStringList{"()"};
    QTest::newRow("unknown program")
        << Result({Probe(1, TProbeLink::Plain, false, 0, "PORT", "500 No.")})
        << QStringList{"The server program is not known here", "PORT commands naming another host"}
        << QStringList{"allows it with"};
    // Both programs are known, yet no setting may be suggested: a refused STOR concerns writing
    // the file, not foreign addresses.
    QTest::newRow("a refused STOR is not about site-to-site")
        << Result({Probe(1, TProbeLink::Plain, false, 1, "STOR", "553 Could not create file.")}, vs,
                  py)
        << QStringList{"refused STOR (\"553 Could not create file.\")."}
        << QStringList{"allows it", "not known here"};
    // With side -1 the Refused text is a whole reason, not a command name, and it follows the
    // description of the link without a server being blamed.
    QTest::newRow("a refusal of neither server")
        << Result({Probe(1, TProbeLink::Protected, false, -1,
                         "neither server takes \"SSCN ON\", so neither can be the TLS client of "
                         "a protected link between them")})
        << QStringList{"over a protected data link (SSCN): neither server takes"}
        << QStringList{"the left server refused", "the right server refused"};
    TPairCheckResult clearOnly = Result({Probe(1, TProbeLink::Clear, true)});
    QTest::newRow("clear data only")
        << clearOnly << QStringList{"over clear data (PROT C)", "only where both sites allow it"}
        << QStringList{"Refused:"};
    // An empty probe list has no working way either, so the report has to tell "not tested" from
    // "tested and nothing works".
    TPairCheckResult notProbed = Result({});
    notProbed.NotProbed = QStringLiteral("the right server did not log in (530 Login incorrect.)");
    QTest::newRow("not probed")
        << notProbed
        << QStringList{"Site-to-site test not made: the right server did not log in (530 Login "
                       "incorrect.)"}
        << QStringList{"No site-to-site copy works"};
    // Both notes belong to a check that found a working way. Only index 1 is set, so the left
    // server must not be mentioned as holding the file.
    TPairCheckResult leftBehind = Result({Probe(1, TProbeLink::Plain, true)});
    leftBehind.LeftBehind[1] = true;
    leftBehind.NotRemembered = true;
    QTest::newRow("left behind, not remembered")
        << leftBehind
        << QStringList{"The test file .orvafxp-check-0000abcd could not be deleted on the right "
                       "server.",
                       "could not be remembered"}
        << QStringList{"on the left server"};
}

void TestPairCheckReport::report() {
    QFETCH(TPairCheckResult, result);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    const QString text = PairCheckReport(result);
    // Parts are looked for one by one, so a row fixes wording but not the order of the report's
    // sentences.
    for (const QString& part : contains)
        QVERIFY2(text.contains(part), qPrintable(part + "\nnot in:\n" + text));
    for (const QString& part : lacks)
        QVERIFY2(!text.contains(part), qPrintable(part + "\nin:\n" + text));
}

// A way that works over a protected link wins over one that works only over clear data, in
// whatever order the probes ran.
void TestPairCheckReport::firstWorkingPrefersProtected() {
    // Probe 0 is protected but failed, and probe 1 works but only over clear data, so the answer
    // is probe 2. The result is const so that indexing Probes cannot detach the list, which would
    // change the addresses being compared.
    const TPairCheckResult result =
        Result({Probe(1, TProbeLink::Protected, false, 1, "STOR", "522 TLS needed"),
                Probe(1, TProbeLink::Clear, true), Probe(0, TProbeLink::Protected, true),
                Probe(0, TProbeLink::Clear, true)});
    QCOMPARE(result.FirstWorking(), &result.Probes[2]);
    const TPairCheckResult clear =
        Result({Probe(1, TProbeLink::Clear, true), Probe(0, TProbeLink::Clear, true)});
    // Between ways over the same kind of link the earlier probe wins.
    QCOMPARE(clear.FirstWorking(), &clear.Probes[0]);
    QVERIFY(Result({Probe(1, TProbeLink::Plain, false)}).FirstWorking() == nullptr);
}

void TestPairCheckReport::memoryPairIsUnordered() {
    QTemporaryDir dir;
    const QString path = PairMemoryPath(dir.filePath("orvafxp.ini"));
    // The memory file lies beside the settings file, with "-pairs" put before the extension.
    QCOMPARE(path, dir.filePath("orvafxp-pairs.ini"));
    // Names that would break an INI line or section if written as they are.
    const QString a = PairLoginId("127.0.0.2", 21, "we]ird=user\nname");
    const QString b = PairLoginId("::1", 2121, "bob");
    // Differs from the first login in the port alone, 21 against 2121, and still has to count as
    // another login.
    const QString c = PairLoginId("127.0.0.2", 2121, "we]ird=user\nname");
    QVERIFY(a != c);
    {
        // The block ends this object before the file is opened again, so the answers below can
        // only come from what was written to disk.
        TPairMemory memory(path);
        QCOMPARE(memory.PassiveLogin(a, b), QString());
        // The third argument is the login that goes passive, one of the pair's two.
        QVERIFY(memory.Remember(a, b, b));
        QVERIFY(memory.Remember(c, b, c));
    }
    const TPairMemory reread(path);
    // Stored as (a, b) and (c, b), the pairs are asked for in either order and give the same
    // passive login.
    QCOMPARE(reread.PassiveLogin(a, b), b);
    QCOMPARE(reread.PassiveLogin(b, a), b);
    QCOMPARE(reread.PassiveLogin(b, c), c);
    TPairMemory memory(path);
    // Forgetting with the logins swapped removes the entry stored as (a, b). The pair of b and c
    // shares a login with it and must survive.
    QVERIFY(memory.Forget(b, a));
    QCOMPARE(memory.PassiveLogin(a, b), QString());
    QCOMPARE(memory.PassiveLogin(c, b), c);
}

// An edited file naming another login for the pair is no finding at all.
void TestPairCheckReport::memoryIgnoresStrangers() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp-pairs.ini");
    const QString a = PairLoginId("127.0.0.2", 21, "amy");
    const QString b = PairLoginId("127.0.0.3", 21, "bob");
    const QString c = PairLoginId("127.0.0.4", 21, "carl");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The second section, in the same form, is read: the first is refused for its value.
    file.write(QString("[%1 & %2]\nPassive=eve@127.0.0.9:21\n[%1 & %3]\nPassive=%1\n")
                   .arg(a, b, c)
                   .toUtf8());
    // QFile buffers its writes, so the file has to be closed before the memory reads it.
    file.close();
    const TPairMemory memory(path);
    QCOMPARE(memory.PassiveLogin(a, b), QString());
    QCOMPARE(memory.PassiveLogin(c, a), a);
}

// The parent folder does not exist, so the write fails. Remember reports that by returning false,
// and the finding is not kept for later lookups either: a way that was not saved is not answered.
void TestPairCheckReport::memoryUnwritable() {
    QTemporaryDir dir;
    TPairMemory memory(dir.filePath("missing-folder/orvafxp-pairs.ini"));
    const QString a = PairLoginId("127.0.0.2", 21, "amy");
    const QString b = PairLoginId("127.0.0.3", 21, "bob");
    QVERIFY(!memory.Remember(a, b, a));
    QCOMPARE(memory.PassiveLogin(a, b), QString());
}

// The guiless main creates a QCoreApplication, so no display is needed. The class is defined in a
// .cpp file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestPairCheckReport)
#include "tst_paircheck_report.moc"
