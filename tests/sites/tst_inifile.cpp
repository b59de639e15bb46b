// TIniFile over real files in temporary folders: the reads and their defaults, the written
// text, and saves that are refused or killed half-way.

#include "sites/settings.h"
#include "tests/sites/filesizelimit.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a folder holds, so a test can show that a failed save left nothing behind.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class TstIniFile : public QObject {
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void missingFileReadsEmpty();
    void writtenFileIsPlainIni();
    void writeForms_data();
    void writeForms();
    void eraseSection_data();
    void eraseSection();
    void eraseMissingSectionTouchesNothing();
    void writeSeenByOtherObjects();
    void outsideChangeIsSeen();
    void nonUtf8BytesSurvive();
    void lineBreaksCannotInjectLines();
    void newFileOwnerOnly();
    void existingFileKeepsMode();
    void symlinkStaysLink();
    void refusedWrite_data();
    void refusedWrite();
    void killedMidSave_data();
    void killedMidSave();
    void killedAtRandomMoments();
    void batchSavesOnce();
    void batchDropped();
    void batchRefused();
    void nestedBatchJoins();
};

void TstIniFile::readString_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("expected");

    const QByteArray site = "[My Site]\nIP=ftp.example.com\nUser=\nRemoteDir=/pub/a b\n";
    QTest::newRow("stored text") << site << "My Site"
                                 << "IP"
                                 << "x"
                                 << "ftp.example.com";
    QTest::newRow("missing key gives default") << site << "My Site"
                                               << "Port"
                                               << "21"
                                               << "21";
    QTest::newRow("missing key, no default") << site << "My Site"
                                             << "Port"
                                             << ""
                                             << "";
    QTest::newRow("missing section gives default") << site << "Other"
                                                   << "IP"
                                                   << "d"
                                                   << "d";
    QTest::newRow("empty value counts as missing") << site << "My Site"
                                                   << "User"
                                                   << "d"
                                                   << "d";
    QTest::newRow("section in other case") << site << "MY SITE"
                                           << "IP"
                                           << ""
                                           << "ftp.example.com";
    QTest::newRow("key in other case") << site << "My Site"
                                       << "ip"
                                       << ""
                                       << "ftp.example.com";
    QTest::newRow("both in other case") << site << "my site"
                                        << "remotedir"
                                        << ""
                                        << "/pub/a b";
    QTest::newRow("blanks around value dropped") << QByteArray("[a]\nk =  v w  \n") << "a"
                                                 << "k"
                                                 << ""
                                                 << "v w";
    QTest::newRow("UTF-8 value") << QByteArray("[a]\nk=Gr\xC3\xBC\xC3\x9F"
                                               "e \xE2\x82\xAC\n")
                                 << "a"
                                 << "k"
                                 << "" << QString::fromUtf8("Grüße €");
    QTest::newRow("later key of two wins") << QByteArray("[a]\nk=first\nk=second\n") << "a"
                                           << "k"
                                           << ""
                                           << "second";

    const QString long1500 = QString(1500, QLatin1Char('x'));
    QTest::newRow("longer than 1023 cut") << "[a]\nk=" + long1500.toLatin1() + "\n"
                                          << "a"
                                          << "k"
                                          << "" << long1500.left(1023);
    const QString exact = QString(1023, QLatin1Char('y'));
    QTest::newRow("exactly 1023 kept") << "[a]\nk=" + exact.toLatin1() + "\n"
                                       << "a"
                                       << "k"
                                       << "" << exact;
    // U+1F511 takes two UTF-16 units; cutting between them would leave half a character.
    const QString key = QString::fromUtf8("\xF0\x9F\x94\x91");
    const QString split = QString(1022, QLatin1Char('z')) + key + QStringLiteral("tail");
    QTest::newRow("cut keeps characters whole") << "[a]\nk=" + split.toUtf8() + "\n"
                                                << "a"
                                                << "k"
                                                << "" << QString(1022, QLatin1Char('z'));
}

void TstIniFile::readString() {
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, def);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, file);
    const TIniFile ini(path);
    QCOMPARE(ini.ReadString(section, key, def), expected);
}

void TstIniFile::readInteger_data() {
    QTest::addColumn<QByteArray>("text"); // the value; "<none>" leaves the key out
    QTest::addColumn<int>("def");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << QByteArray("42") << 7 << 42;
    QTest::newRow("negative") << QByteArray("-17") << 7 << -17;
    QTest::newRow("plus sign") << QByteArray("+5") << 7 << 5;
    QTest::newRow("leading zeros") << QByteArray("0021") << 7 << 21;
    QTest::newRow("0x1F reads 31") << QByteArray("0x1F") << 7 << 31;
    QTest::newRow("0X1f reads 31") << QByteArray("0X1f") << 7 << 31;
    QTest::newRow("hex 32-bit pattern") << QByteArray("0xFFFFFFFF") << 7 << -1;
    QTest::newRow("largest int") << QByteArray("2147483647") << 7 << INT_MAX;
    QTest::newRow("smallest int") << QByteArray("-2147483648") << 7 << INT_MIN;
    QTest::newRow("abc reads default") << QByteArray("abc") << 7 << 7;
    QTest::newRow("0x alone is malformed") << QByteArray("0x") << 7 << 7;
    QTest::newRow("bad hex digit") << QByteArray("0x1G") << 7 << 7;
    QTest::newRow("trailing letters") << QByteArray("12abc") << 7 << 7;
    QTest::newRow("space inside") << QByteArray("1 2") << 7 << 7;
    QTest::newRow("sign alone") << QByteArray("-") << 7 << 7;
    QTest::newRow("beyond int") << QByteArray("2147483648") << 7 << 7;
    QTest::newRow("hex beyond 32 bits") << QByteArray("0x100000000") << 7 << 7;
    QTest::newRow("negative hex") << QByteArray("-0x10") << 7 << 7;
    QTest::newRow("empty reads default") << QByteArray("") << 7 << 7;
    QTest::newRow("missing reads default") << QByteArray("<none>") << -3 << -3;
}

void TstIniFile::readInteger() {
    QFETCH(QByteArray, text);
    QFETCH(int, def);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path,
            text == "<none>" ? QByteArray("[Setup]\nOther=1\n") : "[Setup]\nValue=" + text + "\n");
    const TIniFile ini(path);
    QCOMPARE(ini.ReadInteger("setup", "VALUE", def), expected);
}

void TstIniFile::readBool_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    QTest::newRow("1 is true") << QByteArray("1") << false << true;
    QTest::newRow("0 is false") << QByteArray("0") << true << false;
    QTest::newRow("any other number is true") << QByteArray("-2") << false << true;
    QTest::newRow("0x0 is false") << QByteArray("0x0") << true << false;
    QTest::newRow("word reads default true") << QByteArray("yes") << true << true;
    QTest::newRow("word reads default false") << QByteArray("true") << false << false;
    QTest::newRow("empty reads default") << QByteArray("") << true << true;
    QTest::newRow("missing reads default") << QByteArray("<none>") << true << true;
}

void TstIniFile::readBool() {
    QFETCH(QByteArray, text);
    QFETCH(bool, def);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, text == "<none>" ? QByteArray("[_Setup_]\n") : "[_Setup_]\nFlag=" + text + "\n");
    const TIniFile ini(path);
    QCOMPARE(ini.ReadBool("_Setup_", "Flag", def), expected);
}

void TstIniFile::missingFileReadsEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    const TIniFile ini(path);
    QCOMPARE(ini.Path(), path);
    QCOMPARE(ini.ReadString("_Setup_", "TagName", "none"), QString("none"));
    QCOMPARE(ini.ReadInteger("_Setup_", "DefaultMode", 2), 2);
    QCOMPARE(ini.ReadBool("_Setup_", "ConfirmDelete", true), true);
    QVERIFY(!QFile::exists(path)); // reading creates nothing
}

// What a user sees in a text editor: sections in brackets, key=value lines, names as typed.
void TstIniFile::writtenFileIsPlainIni() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TIniFile ini(path);
    ini.WriteInteger("_Setup_", "DefaultMode", 2);
    ini.WriteBool("_Setup_", "ConfirmDelete", false);
    ini.WriteString("_Servers_", "s1", "My Site / ftp.example.com");
    ini.WriteString("My Site / ftp.example.com", "IP", "ftp.example.com");
    ini.WriteInteger("my site / FTP.example.com", "Port", 2121); // same section, other case
    ini.WriteString("My Site / ftp.example.com", "RemoteDir", "/pub/some dir/");
    ini.WriteString("_Setup_", "TagName", "[tag] = ok; really");
    ini.WriteString("_Setup_", "defaultmode", "1"); // replaces the key, keeps its spelling
    QCOMPARE(QString::fromUtf8(FileBytes(path)), QStringLiteral("[_Setup_]\n"
                                                                "DefaultMode=1\n"
                                                                "ConfirmDelete=0\n"
                                                                "TagName=[tag] = ok; really\n"
                                                                "\n\n"
                                                                "[_Servers_]\n"
                                                                "s1=My Site / ftp.example.com\n"
                                                                "\n\n"
                                                                "[My Site / ftp.example.com]\n"
                                                                "IP=ftp.example.com\n"
                                                                "Port=2121\n"
                                                                "RemoteDir=/pub/some dir/\n"));
    const TIniFile again(path);
    QCOMPARE(again.ReadString("_setup_", "TagName"), QString("[tag] = ok; really"));
    QCOMPARE(again.ReadInteger("MY SITE / FTP.EXAMPLE.COM", "port", 21), 2121);
}

void TstIniFile::writeForms_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("integer") << "int"
                             << "1234" << QByteArray("k=1234");
    QTest::newRow("negative integer") << "int"
                                      << "-56" << QByteArray("k=-56");
    QTest::newRow("zero") << "int"
                          << "0" << QByteArray("k=0");
    QTest::newRow("true") << "bool"
                          << "1" << QByteArray("k=1");
    QTest::newRow("false") << "bool"
                           << "0" << QByteArray("k=0");
    QTest::newRow("string") << "string"
                            << "a/b c" << QByteArray("k=a/b c");
    QTest::newRow("empty string kept as empty key") << "string"
                                                    << "" << QByteArray("k=");
    QTest::newRow("UTF-8 string") << "string" << QString::fromUtf8("pässwörd€")
                                  << QByteArray("k=p\xC3\xA4sswörd\xE2\x82\xAC");
}

void TstIniFile::writeForms() {
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TIniFile ini(path);
    if (kind == "int")
        ini.WriteInteger("s", "k", value.toInt());
    else if (kind == "bool")
        ini.WriteBool("s", "k", value == "1");
    else
        ini.WriteString("s", "k", value);
    QCOMPARE(FileBytes(path), "[s]\n" + line + "\n");
    const TIniFile again(path);
    if (kind == "int")
        QCOMPARE(again.ReadInteger("s", "k", 99), value.toInt());
    else if (kind == "bool")
        QCOMPARE(again.ReadBool("s", "k", value != "1"), value == "1");
    else
        QCOMPARE(again.ReadString("s", "k", "<missing>"), value.isEmpty() ? "<missing>" : value);
}

void TstIniFile::eraseSection_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray a = "[A]\na1=1\n", b = "[B]\nb1=2\nb2=3\n", c = "[C]\nc1=4\n";
    QTest::newRow("middle") << "B" << a + "\n\n" + c;
    QTest::newRow("first") << "A" << b + "\n\n" + c;
    QTest::newRow("last, other case") << "c" << a + "\n\n" + b;
}

void TstIniFile::eraseSection() {
    QFETCH(QString, section);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, "[A]\na1=1\n\n\n[B]\nb1=2\nb2=3\n\n\n[C]\nc1=4\n");
    TIniFile ini(path);
    ini.EraseSection(section);
    QCOMPARE(FileBytes(path), expected);
    QCOMPARE(ini.ReadString(section, section.toLower() + "1", "gone"), QString("gone"));
}

void TstIniFile::eraseMissingSectionTouchesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TIniFile fresh(path);
    fresh.EraseSection("_Setup_");
    QVERIFY(!QFile::exists(path)); // no empty file appears

    const QByteArray text = "[A]\r\nk = v\r\n"; // not our layout: a rewrite would show
    PutFile(path, text);
    TIniFile ini(path);
    ini.EraseSection("B");
    QCOMPARE(FileBytes(path), text);
}

void TstIniFile::writeSeenByOtherObjects() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TIniFile one(path);
    TIniFile two(path);
    QCOMPARE(two.ReadString("s", "a", "none"), QString("none")); // two has looked at the file
    one.WriteString("s", "a", "1");
    QCOMPARE(two.ReadString("s", "a"), QString("1"));
    two.WriteString("s", "b", "2"); // must not lose one's key
    one.WriteString("s", "c", "3"); // must not lose two's key
    QCOMPARE(FileBytes(path), QByteArray("[s]\na=1\nb=2\nc=3\n"));
    QCOMPARE(two.ReadString("s", "c"), QString("3"));
}

void TstIniFile::outsideChangeIsSeen() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvaftp.ini");
    PutFile(path, "[Servers]\ns1=one\n");
    TIniFile ini(path);
    QCOMPARE(ini.ReadString("Servers", "s1"), QString("one"));
    PutFile(path, "[Servers]\ns1=two\ns2=three\n"); // the sibling client saved
    QCOMPARE(ini.ReadString("Servers", "s2"), QString("three"));
    ini.WriteString("Servers", "s3", "four");
    QCOMPARE(FileBytes(path), QByteArray("[Servers]\ns1=two\ns2=three\ns3=four\n"));
    QFile::remove(path);
    QCOMPARE(ini.ReadString("Servers", "s1", "none"), QString("none"));
}

// The sibling's file is ANSI text; its names and values must come back byte for byte.
void TstIniFile::nonUtf8BytesSurvive() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvaftp.ini");
    const QByteArray name = "M\xFCller FTP"; // Latin-1
    PutFile(path, "[Servers]\ns1=" + name + "\n\n\n[" + name + "]\nIP=10.0.0.1\n");
    TIniFile ini(path);
    const QString read = ini.ReadString("Servers", "s1");
    QCOMPARE(IniTextToBytes(read), name);
    QCOMPARE(ini.ReadString(read, "IP"), QString("10.0.0.1"));
    ini.WriteString("Servers", "s2", read);
    ini.WriteString(read, "Port", "2121");
    QCOMPARE(FileBytes(path), "[Servers]\ns1=" + name + "\ns2=" + name + "\n\n\n[" + name +
                                  "]\nIP=10.0.0.1\nPort=2121\n");

    // Every byte string survives the text layer, and UTF-8 decodes as UTF-8.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    all += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91\xC3\xE2\x82\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF";
    QCOMPARE(IniTextToBytes(IniTextFromBytes(all)), all);
    QCOMPARE(IniTextFromBytes("\xC3\xA4\xE2\x82\xAC"), QString::fromUtf8("ä€"));
}

void TstIniFile::lineBreaksCannotInjectLines() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TIniFile ini(path);
    ini.WriteString("_Servers_", "s1", "evil\n[_Setup_]\r\nWater=1");
    ini.WriteString("  padded  ", "IP", "x");
    QCOMPARE(FileBytes(path),
             QByteArray("[_Servers_]\ns1=evil [_Setup_]  Water=1\n\n\n[padded]\nIP=x\n"));
    QCOMPARE(ini.ReadBool("_Setup_", "Water", false), false);
    QCOMPARE(ini.ReadString(" padded", "IP"), QString("x"));
}

void TstIniFile::newFileOwnerOnly() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    const mode_t old = ::umask(0);
    TIniFile ini(path);
    ini.WriteString("s", "k", "v");
    ::umask(old);
    QCOMPARE(ModeOf(path), mode_t(0600));
}

void TstIniFile::existingFileKeepsMode() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvaftp.ini");
    PutFile(path, "[Servers]\n");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    TIniFile ini(path);
    ini.WriteString("Servers", "s1", "a");
    QCOMPARE(ModeOf(path), mode_t(0640));
}

void TstIniFile::symlinkStaysLink() {
    QTemporaryDir dir;
    const QString real = dir.filePath("real.ini");
    const QString link = dir.filePath("orvaftp.ini");
    PutFile(real, "[Servers]\ns1=a\n");
    QVERIFY(QFile::link(real, link));
    TIniFile ini(link);
    ini.WriteString("Servers", "s2", "b");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(FileBytes(real), QByteArray("[Servers]\ns1=a\ns2=b\n"));
    QCOMPARE(Entries(dir.path()), QStringList({"orvaftp.ini", "real.ini"}));
}

// Each row makes the system refuse the save in a way that holds for root too, except where
// noted: root writes through permission bits.
void TstIniFile::refusedWrite_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("target is a folder") << "folder";
    QTest::newRow("folder does not exist") << "missing";
    QTest::newRow("parent is a file") << "file parent";
    QTest::newRow("disk full (file size limit)") << "size limit";
    QTest::newRow("read-only folder (not as root)") << "read-only folder";
    QTest::newRow("read-only file (not as root)") << "read-only file";
}

void TstIniFile::refusedWrite() {
    QFETCH(QString, how);
    if ((how == "read-only folder" || how == "read-only file") && ::geteuid() == 0)
        QSKIP("root writes through permission bits; the rows above refuse root too");
    QTemporaryDir dir;
    const QByteArray before = "[_Setup_]\nTagName=old\n";
    QString folder = dir.path();
    QString path = dir.filePath("orvafxp.ini");
    if (how == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (how == "missing") {
        folder = dir.filePath("missing");
        path = folder + "/orvafxp.ini";
    } else if (how == "file parent") {
        PutFile(dir.filePath("plain"), "x");
        path = dir.filePath("plain/orvafxp.ini");
    } else {
        PutFile(path, before);
    }
    const QStringList entriesBefore = Entries(dir.path());
    TIniFile ini(path);
    const QString tagBefore = ini.ReadString("_Setup_", "TagName");

    QString message;
    QString what;
    {
        struct rlimit limit {};
        const bool limited = how == "size limit";
        if (limited) {
            // A file may not grow past 16 bytes: the save fails half-way, as on a full disk.
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = limit;
            small.rlim_cur = 16;
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        } else if (how == "read-only folder") {
            ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
        } else if (how == "read-only file") {
            ::chmod(QFile::encodeName(path).constData(), 0400);
        }
        try {
            ini.WriteString("_Setup_", "TagName", QString(200, QLatin1Char('n')));
        } catch (const EIniWriteError& e) {
            message = e.Message();
            what = QString::fromUtf8(e.what());
        }
        if (limited) {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
    QCOMPARE(message, "Unable to write to " + path);
    QCOMPARE(what, message);
    QCOMPARE(Entries(dir.path()), entriesBefore); // no temporary file left behind
    if (how == "folder")
        QVERIFY(QFileInfo(path).isDir());
    else if (how == "missing")
        QVERIFY(!QFileInfo::exists(folder));
    else if (how != "file parent")
        QCOMPARE(FileBytes(path), before);
    QCOMPARE(ini.ReadString("_Setup_", "TagName"), tagBefore); // the change is dropped
}

namespace {

int g_saves = 0;
void CountSave(const QString&) {
    ++g_saves;
}

} // namespace

// The writes of a batch are read back at once but reach the disk together, in one save.
void TstIniFile::batchSavesOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    const QByteArray before = "[a]\nk=1\n\n\n[b]\nk=2\n";
    PutFile(path, before);
    TIniFile ini(path);
    g_saves = 0;
    SetIniSaveProbe(CountSave);
    {
        TIniBatch batch(ini);
        ini.WriteString("a", "k", "one");
        ini.EraseSection("b");
        for (int n = 1; n <= 50; ++n)
            ini.WriteInteger("c", QStringLiteral("n%1").arg(n), n);
        QCOMPARE(ini.ReadString("a", "k"), QString("one"));
        QCOMPARE(ini.ReadString("b", "k", "gone"), QString("gone"));
        QCOMPARE(ini.ReadInteger("c", "n50", 0), 50);
        ini.WriteString("c", "blanks", "  v w \t");
        QCOMPARE(ini.ReadString("c", "blanks"), QString("v w")); // as the saved file reads
        QCOMPARE(FileBytes(path), before);
        QCOMPARE(TIniFile(path).ReadString("a", "k"), QString("1"));
        batch.Commit();
    }
    SetIniSaveProbe(nullptr);
    QCOMPARE(g_saves, 1);
    QCOMPARE(TIniFile(path).ReadString("a", "k"), QString("one"));
    QCOMPARE(TIniFile(path).ReadInteger("c", "n50", 0), 50);
    QCOMPARE(TIniFile(path).ReadString("c", "blanks"), QString("v w"));
    QVERIFY(!FileBytes(path).contains("[b]"));
}

// A scope left without Commit (an exception on the way) drops its writes.
void TstIniFile::batchDropped() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, "[a]\nk=1\n");
    TIniFile ini(path);
    try {
        TIniBatch batch(ini);
        ini.WriteString("a", "k", "2");
        ini.WriteString("a", "j", "3");
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(FileBytes(path), QByteArray("[a]\nk=1\n"));
    QCOMPARE(ini.ReadString("a", "k"), QString("1"));
    QCOMPARE(ini.ReadString("a", "j"), QString());
    // Writes after the scope save at once again.
    ini.WriteString("a", "k", "4");
    QCOMPARE(FileBytes(path), QByteArray("[a]\nk=4\n"));
}

void TstIniFile::batchRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    const QByteArray before = "[a]\nk=1\n";
    PutFile(path, before);
    const QStringList entriesBefore = Entries(dir.path());
    TIniFile ini(path);
    QString message;
    {
        TIniBatch batch(ini);
        ini.WriteString("a", "k", "2");
        ini.WriteString("a", "long", QString(100, QLatin1Char('x')));
        TFileSizeLimit limit(40);
        QVERIFY(limit.Active());
        try {
            batch.Commit();
        } catch (const EIniWriteError& e) {
            message = e.Message();
        }
    }
    QCOMPARE(message, "Unable to write to " + path);
    QCOMPARE(FileBytes(path), before);
    QCOMPARE(Entries(dir.path()), entriesBefore);
    QCOMPARE(ini.ReadString("a", "k"), QString("1"));
    QCOMPARE(ini.ReadString("a", "long"), QString());
}

void TstIniFile::nestedBatchJoins() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TIniFile ini(path);
    g_saves = 0;
    SetIniSaveProbe(CountSave);
    {
        TIniBatch outer(ini);
        ini.WriteString("a", "k", "1");
        {
            TIniBatch inner(ini);
            ini.WriteString("a", "j", "2");
            inner.Commit();
        }
        QCOMPARE(g_saves, 0);
        QVERIFY(!QFileInfo::exists(path));
        outer.Commit();
    }
    {
        TIniBatch unchanged(ini);
        ini.WriteString("a", "k", "1"); // the file holds it already
        unchanged.Commit();
    }
    SetIniSaveProbe(nullptr);
    QCOMPARE(g_saves, 1);
    QCOMPARE(FileBytes(path), QByteArray("[a]\nk=1\nj=2\n"));
}

namespace {

void KillSelf(const QString&) {
    ::raise(SIGKILL);
}

// A forked child that is killed and reaped however the test ends.
struct TChild {
    pid_t Pid = -1;
    void Kill() {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }
    ~TChild() { Kill(); }
};

} // namespace

void TstIniFile::killedMidSave_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("replacing a file") << true;
    QTest::newRow("creating the file") << false;
}

// The process dies with the temporary file half-written: the target must be untouched.
void TstIniFile::killedMidSave() {
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    const QByteArray before = "[_Setup_]\nDefaultMode=1\n\n\n[_Servers_]\ns1=one\n";
    if (existing)
        PutFile(path, before);
    const QString big(4000, QLatin1Char('b'));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        SetIniSaveProbe(KillSelf);
        TIniFile ini(path);
        ini.WriteString("_Servers_", "s2", big);
        ::_exit(0); // not reached: the probe killed the save
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    if (existing)
        QCOMPARE(FileBytes(path), before);
    else
        QVERIFY(!QFileInfo::exists(path));
    // The half-written temporary file is there: the kill did come mid-save.
    const QStringList left = Entries(dir.path()).filter(QRegularExpression("^\\.orvafxp\\.ini\\."));
    QCOMPARE(left.size(), 1);
    const qint64 partial = QFileInfo(dir.filePath(left.first())).size();
    QVERIFY2(partial > 0 && partial < 4000, qPrintable(QString::number(partial)));

    TIniFile ini(path);
    QCOMPARE(ini.ReadString("_Servers_", "s2", "none"), QString("none"));
    ini.WriteString("_Servers_", "s2", "two"); // the leftover does not get in the way
    QCOMPARE(TIniFile(path).ReadString("_Servers_", "s2"), QString("two"));
}

// A child saves over and over; it is killed while a save is under way (its temporary file is
// there), at whatever point of writing, syncing or renaming that is. The file is always one
// whole save, never a mix or a cut.
void TstIniFile::killedAtRandomMoments() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    const auto bodyFor = [](int round) { return QString(60000, QChar('a' + round % 26)); };
    const auto tempFiles = [&]() {
        return Entries(dir.path()).filter(QRegularExpression("^\\.orvafxp\\.ini\\."));
    };
    int lastRound = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        TChild child;
        child.Pid = ::fork();
        QVERIFY(child.Pid >= 0);
        if (child.Pid == 0) {
            ::close(fds[0]);
            TIniFile ini(path);
            for (int round = lastRound + 1;; ++round) {
                ini.WriteString("Data", "Body", bodyFor(round));
                ini.WriteInteger("Data", "Round", round);
                ini.WriteString("Data", "Body2", bodyFor(round));
                const char tick = 1;
                (void)!::write(fds[1], &tick, 1);
            }
        }
        ::close(fds[1]);
        const int ticks = 1 + QRandomGenerator::global()->bounded(4);
        for (int i = 0; i < ticks; ++i) {
            pollfd p{fds[0], POLLIN, 0};
            QVERIFY(::poll(&p, 1, 20000) == 1);
            char tick;
            QCOMPARE(::read(fds[0], &tick, 1), ssize_t(1));
        }
        ::close(fds[0]);
        QElapsedTimer waited;
        waited.start();
        bool underWay = false;
        while (!(underWay = !tempFiles().isEmpty()) && waited.elapsed() < 20000) {
        }
        QVERIFY2(underWay, "no save was seen under way");
        child.Kill();

        // Body, Round and Body2 are saved one after the other, so a whole save is a state
        // (Body, Round, Body2) of (r, r, r), (r + 1, r, r) or (r + 1, r + 1, r).
        const QByteArray text = FileBytes(path);
        const TIniFile ini(path);
        const int round = ini.ReadInteger("Data", "Round", -1);
        QVERIFY2(round >= lastRound + ticks, qPrintable(QString::number(round)));
        const QString body = ini.ReadString("Data", "Body");
        const QString body2 = ini.ReadString("Data", "Body2");
        const auto cut = [&](int r) { return bodyFor(r).left(kIniMaxValueLength); };
        const bool whole = (body == cut(round) && body2 == cut(round)) ||
                           (body == cut(round + 1) && body2 == cut(round)) ||
                           (body == cut(round) && body2 == cut(round - 1));
        QVERIFY(whole);
        QCOMPARE(text.size(), qsizetype(2 * 60000 + 27 + QByteArray::number(round).size()));
        for (const QString& left : tempFiles())
            QFile::remove(dir.filePath(left));
        lastRound = round;
    }
}

QTEST_GUILESS_MAIN(TstIniFile)
#include "tst_inifile.moc"
