// Settings, site lists and sites over real files; the stored password form; file locations.

#include "sites/settings.h"
#include "tests/sites/sitefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// The file tests put ini text into a temporary folder, run a TSettingsFiles over it, and compare
// the values it gives back or the exact bytes it leaves on disk. A second TSettingsFiles on the
// same path shows that a value came from the file and not from memory. The password tests also
// call the scrambling functions directly, and the location tests check the chosen paths. No state
// passes from test to test through the class; the file-size limit, a signal handler and the
// standard-paths test mode are process-wide, so the tests that change them set them back. Site is
// a metatype because writeSite_data passes whole records as a column.
Q_DECLARE_METATYPE(Site)

namespace {

// Returns a QString and not a number so that several flags can share one multi-argument arg()
// call, which takes strings only.
QString Flag(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The whole record on one line, so one comparison shows every field.
QString Describe(const Settings& s) {
    // The two numbers go in first, one arg() each, and fill %1 and %2. The strings then go in
    // together in a single pass, so a percent sign inside TagName or an extension is never taken
    // for a marker. ActiveListings and KeepAliveSeconds are not part of the line; their own tests
    // compare the fields directly.
    return QStringLiteral("dup=%1 mode=%2 confirm=%3 uselist=%4 clear=%5 tag=%6 tagname=%7 "
                          "ascii=[%8] skip=[%9]")
        .arg(s.DuplicateMode)
        .arg(s.DefaultMode)
        .arg(Flag(s.ConfirmDelete), Flag(s.UseList), Flag(s.ClearWindow), Flag(s.Tag), s.TagName,
             s.AsciiExtensions.join(','), s.SkipExtensions.join(','));
}

// Empty fields stay visible between the bars: a site with only a name, address and port reads
// "s|h|21|||". MaxLogins, Listings, Encoding and UtcOffsetMinutes are left out and are checked by
// the tests for those keys.
QString Describe(const Site& s) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(s.Name, s.IP)
        .arg(s.Port)
        .arg(s.User, s.Pass, s.RemoteDir);
}

} // namespace

// Qt Test runs each private slot as a test, and runs a slot whose name ends in _data first to get
// the rows for its partner. A new test therefore has to be declared in this section, and a data
// slot has to keep the exact name of its test.
class TstSettings : public QObject {
    Q_OBJECT

private slots:
    void keepAlive_data();
    void keepAlive();
    void loadSettings_data();
    void loadSettings();
    void siteList_data();
    void siteList();
    void useListSwitchesStore();
    void appendAndRewrite();
    void emptyNamesAreNotListed();
    void saveSettings();
    void saveSettingsRefusedLeavesFile();
    void maxLoginsKey_data();
    void maxLoginsKey();
    void writeSite_data();
    void writeSite();
    void portNotANumber();
    void listingNameAndClockKeys();
    void activeListingsPreference();
    void plainPasswordUnchanged();
    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void scrambleForm();
    void scramblesDiffer();
    void ansiScrambledPassword();
    void fileReadsAsPlainIni();
    void locations();
    void anonymousPassword();
};

void TstSettings::loadSettings_data() {
    QTest::addColumn<QByteArray>("file"); // "<none>": no file at all
    QTest::addColumn<QString>("expected");

    // Shared by the first two rows, because a missing file and an empty section must give the same
    // record.
    const QString defaults = "dup=0 mode=2 confirm=true uselist=false clear=true tag=true "
                             "tagname= ascii=[] skip=[]";
    QTest::newRow("no file at all") << QByteArray("<none>") << defaults;
    QTest::newRow("empty section") << QByteArray("[_Setup_]\n") << defaults;
    QTest::newRow("every key") << QByteArray("[_Setup_]\nDuplicateMode=2\nDefaultMode=0\n"
                                             "ConfirmDelete=0\nUseList=0\nClearWindow=0\nTag=0\n"
                                             "TagName=[up]\ne1=.txt\ne2=.htm\ns1=.nfo\n")
                               << "dup=2 mode=0 confirm=false uselist=false clear=false "
                                  "tag=false tagname=[up] ascii=[.txt,.htm] skip=[.nfo]";
    // The e and s lists are read side by side. Number 2 has no e2 but does have s2, so reading
    // goes on to 3 and still finds e3.
    QTest::newRow("e1 and e3 with s1 to s3")
        << QByteArray("[_Setup_]\ne1=.txt\ne3=.diz\ns1=.nfo\ns2=.sfv\ns3=.m3u\n")
        << "dup=0 mode=2 confirm=true uselist=false clear=true tag=true tagname= "
           "ascii=[.txt,.diz] skip=[.nfo,.sfv,.m3u]";
    // Number 1 has e1 and number 2 has s2, but number 3 has neither, so reading stops there and e4
    // is never reached.
    QTest::newRow("lists end where both end")
        << QByteArray("[_Setup_]\ne1=.a\ns2=.b\ne4=.c\n")
        << "dup=0 mode=2 confirm=true uselist=false clear=true tag=true tagname= "
           "ascii=[.a] skip=[.b]";
    QTest::newRow("duplicates and case kept")
        << QByteArray("[_Setup_]\ne1=.TXT\ne2=.TXT\n")
        << "dup=0 mode=2 confirm=true uselist=false clear=true tag=true tagname= "
           "ascii=[.TXT,.TXT] skip=[]";
    // "0x1" is read as hexadecimal and gives 1. "abc" and "no" are not numbers, so those keys fall
    // back to their defaults, 2 and true.
    QTest::newRow("hex and malformed numbers")
        << QByteArray("[_Setup_]\nDuplicateMode=0x1\nDefaultMode=abc\nConfirmDelete=no\n")
        << "dup=1 mode=2 confirm=true uselist=false clear=true tag=true tagname= ascii=[] skip=[]";
    // Section and key names match in any letter case; the values keep theirs.
    QTest::newRow("names in other case")
        << QByteArray("[_SETUP_]\nconfirmdelete=0\nDEFAULTMODE=1\nE1=.txt\n")
        << "dup=0 mode=1 confirm=false uselist=false clear=true tag=true tagname= "
           "ascii=[.txt] skip=[]";
}

void TstSettings::loadSettings() {
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // The marker keeps "no file" apart from "file with little in it", and the existence check at
    // the end of the test depends on that difference.
    if (file != "<none>")
        PutFile(path, file);
    // The sibling file is never created. Every row leaves UseList false, so no site list file may
    // be opened.
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    QCOMPARE(Describe(files.CurrentSettings()), expected);
    QCOMPARE(files.SiteListFile(), nullptr);
    QCOMPARE(files.ReadSiteList(), QStringList());
    QCOMPARE(files.SiteCount(), 0);
    QCOMPARE(files.SettingsFile().ReadInteger("_Setup_", "WindowState", 0), 0);
    QCOMPARE(QFileInfo::exists(path), file != "<none>"); // loading writes nothing
}

void TstSettings::siteList_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QByteArray("") << QStringList();
    // s3 is missing, so the list ends after two names and s4 is not reached.
    QTest::newRow("s1, s2 and s4 give two")
        << QByteArray("s1=alpha\ns2=beta\ns4=delta\n") << QStringList{"alpha", "beta"};
    // A key with an empty value ends the list just as a missing key does.
    QTest::newRow("empty s2 ends the list")
        << QByteArray("s1=alpha\ns2=\ns3=gamma\n") << QStringList{"alpha"};
    // The numbers in the keys set the order, not the position of the lines.
    QTest::newRow("file order does not matter")
        << QByteArray("s3=gamma\ns1=alpha\ns2=beta\n") << QStringList{"alpha", "beta", "gamma"};
    QTest::newRow("duplicates kept")
        << QByteArray("s1=same\ns2=same\n") << QStringList{"same", "same"};
    QTest::newRow("no s1") << QByteArray("s2=beta\n") << QStringList();
}

void TstSettings::siteList() {
    QFETCH(QByteArray, list);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, "[_Servers_]\n" + list);
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    // A senseless count is planted first. ReadSiteList must neither rely on it nor keep it, but
    // replace it with the number of names it found.
    files.SetSiteCount(-5);
    QCOMPARE(files.ReadSiteList(), expected);
    QCOMPARE(files.SiteCount(), int(expected.size()));
    // The section and the key prefix are given in another letter case than the file has, and the
    // same list must come back.
    QCOMPARE(ReadNumberedList(files.SettingsFile(), "_servers_", "S"), expected);
}

void TstSettings::useListSwitchesStore() {
    QTemporaryDir dir;
    const QString own = dir.filePath("orvafxp.ini");
    const QString sibling = dir.filePath("orvaftp.ini");
    // Both files hold a site list with different names, so reading from the wrong store shows up
    // at once in the names.
    PutFile(own, "[_Setup_]\nUseList=1\n\n\n[_Servers_]\ns1=own1\n\n\n[own1]\nIP=1.1.1.1\n");
    // The sibling names its section "Servers", without the underscores of our own file. The
    // [General] key with its backslashes is there to prove that foreign content is written back
    // byte for byte.
    const QByteArray siblingText = "[General]\nLastDir=C:\\FTP\\\n\n\n[Servers]\ns1=theirs1\n"
                                   "s2=theirs2\n\n\n[theirs1]\nIP=2.2.2.2\nPort=2121\n";
    PutFile(sibling, siblingText);

    TSettingsFiles files(own, sibling);
    QVERIFY(files.CurrentSettings().UseList);
    QVERIFY(files.SiteListFile() != nullptr);
    QCOMPARE(files.SiteListFile()->Path(), sibling);
    // The addresses are compared: the site store has to be the very object SiteListFile returns,
    // not a second one over the same file with its own contents.
    QCOMPARE(&files.SiteStore(), files.SiteListFile());
    QCOMPARE(files.SiteListSection(), QString("Servers"));
    QCOMPARE(files.ReadSiteList(), QStringList({"theirs1", "theirs2"}));
    QCOMPARE(files.SiteCount(), 2);
    QCOMPARE(Describe(files.ReadSite("theirs1")), QString("theirs1|2.2.2.2|2121|||"));

    // The count is 2 after the read above, so the new name becomes s3, at the end of the list
    // section and ahead of the site sections.
    files.AppendSite("new");
    // Port 21 is the default and the password and folder are empty, so only IP and User are
    // written.
    files.WriteSite(Site{"new", "3.3.3.3", 21, "bob", "", ""});
    // Only the list and the site sections change; the sibling's own keys stay as they were.
    QCOMPARE(FileBytes(sibling), siblingText.left(siblingText.indexOf("\n\n\n[theirs1]")) +
                                     "\ns3=new\n\n\n[theirs1]\nIP=2.2.2.2\nPort=2121\n\n\n"
                                     "[new]\nIP=3.3.3.3\nUser=bob\n");
    QVERIFY(!FileBytes(own).contains("new"));

    // Starts from a copy of the current settings, so that UseList is the only thing the save
    // changes.
    Settings off = files.CurrentSettings();
    off.UseList = false;
    files.SaveSettings(off);
    QCOMPARE(files.SiteListFile(), nullptr);
    QCOMPARE(&files.SiteStore(), &files.SettingsFile());
    QCOMPARE(files.SiteListSection(), QString("_Servers_"));
    QCOMPARE(files.SiteCount(), 1); // recounted in the store now active
    QCOMPARE(files.ReadSiteList(), QStringList({"own1"}));

    Settings on = files.CurrentSettings();
    on.UseList = true;
    files.SaveSettings(on);
    QVERIFY(files.SiteListFile() != nullptr);
    // No list has been read since the switch back, so the save itself must have recounted the
    // sibling: theirs1, theirs2 and new.
    QCOMPARE(files.SiteCount(), 3);
}

void TstSettings::appendAndRewrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, "[_Servers_]\ns1=a\ns2=b\n");
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    QCOMPARE(files.ReadSiteList(), QStringList({"a", "b"}));
    files.AppendSite("c");
    QCOMPARE(files.SiteCount(), 3);
    // A name with a space and a slash is stored as it is; it stands as a value here and needs no
    // escaping.
    files.AppendSite("My Site/x");
    QCOMPARE(files.SiteCount(), 4);
    QCOMPARE(FileBytes(path), QByteArray("[_Servers_]\ns1=a\ns2=b\ns3=c\ns4=My Site/x\n"));

    // The list shrinks from four names to two. s3 and s4 must go, or the next read would run on
    // into the old entries.
    files.RewriteSiteList({"My Site/x", "a"});
    QCOMPARE(files.SiteCount(), 2);
    QCOMPARE(FileBytes(path), QByteArray("[_Servers_]\ns1=My Site/x\ns2=a\n"));
    files.RewriteSiteList({});
    QCOMPARE(files.SiteCount(), 0);
    QCOMPARE(files.ReadSiteList(), QStringList());
}

// An empty list value ends the list, so an empty name would hide every entry after it.
void TstSettings::emptyNamesAreNotListed() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    files.AppendSite("");
    // A name of blanks only counts as empty.
    files.AppendSite("  ");
    files.WriteSite(Site{"", "1.2.3.4", 21, "u", "p", ""});
    // The refused calls must not even create the file.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(files.SiteCount(), 0);
    // The empty name is skipped and the numbers close up, giving s1=a and s2=b. Written as "s2="
    // it would have ended the list after a.
    files.RewriteSiteList({"a", "", "b"});
    QCOMPARE(files.ReadSiteList(), QStringList({"a", "b"}));
    QCOMPARE(files.SiteCount(), 2);
}

void TstSettings::saveSettings() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // The old section holds keys the settings record does not have, and longer extension lists
    // than the new ones, so that anything left over can be seen.
    PutFile(path, "[_Setup_]\nWater=1\nWindowState=1\nTop=10\nLeft=20\nStatusSize=90\n"
                  "e1=.a\ne2=.b\ne3=.c\ns1=.x\ns2=.y\n\n\n[_Servers_]\ns1=one\n");
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    Settings s;
    s.DuplicateMode = 1;
    s.DefaultMode = 0;
    s.ConfirmDelete = false;
    s.ClearWindow = false;
    s.Tag = false;
    s.TagName = "up by me";
    // The empty entry is dropped and the rest renumbered, so .htm becomes e2 and not e3.
    s.AsciiExtensions = {".txt", "", ".htm"};
    s.SkipExtensions = {".nfo"};
    // SaveSettings has to recount the sites; the check below expects 1 in place of this value.
    files.SetSiteCount(-1);
    // The section is removed and written anew, which is why it ends up behind [_Servers_] although
    // it stood first before.
    files.SaveSettings(s);
    // Water and the window keys are gone, and no entry of the longer old lists is left.
    QCOMPARE(FileBytes(path), QByteArray("[_Servers_]\ns1=one\n\n\n"
                                         "[_Setup_]\nDuplicateMode=1\nDefaultMode=0\n"
                                         "ConfirmDelete=0\nUseList=0\nClearWindow=0\nTag=0\n"
                                         "TagName=up by me\ne1=.txt\ne2=.htm\ns1=.nfo\n"));
    // The record in memory must equal what was written, so the empty extension is gone from it
    // too.
    QCOMPARE(Describe(files.CurrentSettings()),
             QString("dup=1 mode=0 confirm=false uselist=false clear=false tag=false "
                     "tagname=up by me ascii=[.txt,.htm] skip=[.nfo]"));
    QCOMPARE(files.SiteCount(), 1);
    QCOMPARE(Describe(TSettingsFiles(path, {}).CurrentSettings()),
             Describe(files.CurrentSettings()));
}

// The whole section goes to disk in one save: a refused save leaves the file as it was, and the
// settings in memory too.
void TstSettings::saveSettingsRefusedLeavesFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, "[_Setup_]\nWater=1\n");
    TSettingsFiles files(path, {});
    // A file-size limit makes a real write fail part-way. By default, going past it raises
    // SIGXFSZ, which ends the process; with the signal ignored, the write returns an error that
    // can be reported.
    struct rlimit limit {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    struct rlimit small = limit;
    // Counted in bytes: the header takes 10, DuplicateMode=0 brings it to 26, DefaultMode=0 to 40
    // and ConfirmDelete=1 to 56. UseList=1 would make 66, past the limit. The old file has 18
    // bytes and fits.
    small.rlim_cur = 60; // room for three preference keys, not the whole section
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    Settings changed;
    changed.DefaultMode = 0;
    changed.UseList = true;
    // The message is only kept for now. A failing QCOMPARE returns from the test at once, so the
    // checks wait until the limit and the signal are set back; otherwise later tests would run
    // under the limit.
    QString message;
    try {
        files.SaveSettings(changed);
    } catch (const EIniWriteError& e) {
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    QCOMPARE(message, "Unable to write to " + path);
    QCOMPARE(FileBytes(path), QByteArray("[_Setup_]\nWater=1\n"));
    // The old key must still be in the ini contents held in memory, not only on disk.
    QCOMPARE(files.SettingsFile().ReadBool("_Setup_", "Water", false), true);
    QCOMPARE(files.CurrentSettings().DefaultMode, 2);
    // The refused settings had UseList on, so the store must not have been switched either.
    QCOMPARE(files.SiteListFile(), nullptr);
}

void TstSettings::writeSite_data() {
    QTest::addColumn<Site>("site");
    QTest::addColumn<bool>("eraseFirst");
    QTest::addColumn<bool>("portAlways");
    // The stored password differs from one writing to the next, so a scrambled Pass is given here
    // as "~" and the plain text.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("every field") << Site{"s", "ftp.example.com", 2121, "bob", "pw", "/pub"} << true
                                 << false
                                 << QStringList{"IP=ftp.example.com", "Port=2121", "User=bob",
                                                "Pass=~pw", "RemoteDir=/pub"}
                                 << "s|ftp.example.com|2121|bob|pw|/pub";
    QTest::newRow("port 21 left out")
        << Site{"s", "h", 21, "bob", "pw", ""} << true << false
        << QStringList{"IP=h", "User=bob", "Pass=~pw"} << "s|h|21|bob|pw|";
    // Without a user name, neither User nor Pass is written.
    QTest::newRow("anonymous: no User, no Pass")
        << Site{"s", "h", 21, "", "", "/x"} << true << false << QStringList{"IP=h", "RemoteDir=/x"}
        << "s|h|21|||/x";
    QTest::newRow("user without password")
        << Site{"s", "h", 990, "bob", "", ""} << true << false
        << QStringList{"IP=h", "Port=990", "User=bob"} << "s|h|990|bob||";
    // Port, User, Pass, RemoteDir and Extra of the old section must all be gone, not just the keys
    // the new site has values for.
    QTest::newRow("old keys erased")
        << Site{"s", "h", 21, "", "", ""} << true << false << QStringList{"IP=h"} << "s|h|21|||";
    // Nothing is erased first, so an empty RemoteDir does not overwrite the old one: /old stays
    // and is read back, and the unknown key Extra stays too. PortAlways makes even the default
    // port replace the old Port=1.
    QTest::newRow("written into, port always")
        << Site{"s", "h", 21, "bob", "pw", ""} << false << true
        << QStringList{"IP=h", "Port=21", "User=bob", "Pass=~pw", "RemoteDir=/old", "Extra=1"}
        << "s|h|21|bob|pw|/old";
}

void TstSettings::writeSite() {
    QFETCH(Site, site);
    QFETCH(bool, eraseFirst);
    QFETCH(bool, portAlways);
    QFETCH(QStringList, keys);
    QFETCH(QString, readBack);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // The section on disk is [S] while the site is called "s", so the write has to find it without
    // regard to case. [other] is there to show that neighbouring sections are not touched.
    PutFile(path, "[S]\nIP=old\nPort=1\nUser=old\nPass=old\nRemoteDir=/old\nExtra=1\n\n\n"
                  "[other]\nIP=keep\n");
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    TSiteWriteOptions options;
    options.EraseFirst = eraseFirst;
    options.PortAlways = portAlways;
    files.WriteSite(site, options);
    QCOMPARE(SectionKeys(path, "S"), keys);
    QCOMPARE(SectionKeys(path, "other"), QStringList{"IP=keep"});
    // Read through a new object, so that the answer comes from the file.
    QCOMPARE(Describe(TSettingsFiles(path, {}).ReadSite("s")), readBack);
}

// "MaxLogins": written only when not the default, read back held to 1 and the most a site may
// have; a site without the key (every older file) has the default.
void TstSettings::maxLoginsKey_data() {
    QTest::addColumn<int>("value");      // what the site record holds when written; 0: not written
    QTest::addColumn<QByteArray>("raw"); // or the key as a file holds it
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("readBack");
    QTest::newRow("default not written") << 3 << QByteArray() << QStringList{"IP=h"} << 3;
    QTest::newRow("one login") << 1 << QByteArray() << QStringList{"IP=h", "MaxLogins=1"} << 1;
    QTest::newRow("ten logins") << 10 << QByteArray() << QStringList{"IP=h", "MaxLogins=10"} << 10;
    QTest::newRow("older file without the key")
        << 0 << QByteArray("IP=h\n") << QStringList{"IP=h"} << 3;
    // The limits apply to the value read; the file keeps its 0.
    QTest::newRow("zero held to one")
        << 0 << QByteArray("IP=h\nMaxLogins=0\n") << QStringList{"IP=h", "MaxLogins=0"} << 1;
    QTest::newRow("huge held to the most") << 0 << QByteArray("IP=h\nMaxLogins=100000\n")
                                           << QStringList{"IP=h", "MaxLogins=100000"} << 64;
    // Text that is no number gives the default 3, not the lower limit 1.
    QTest::newRow("not a number") << 0 << QByteArray("IP=h\nMaxLogins=lots\n")
                                  << QStringList{"IP=h", "MaxLogins=lots"} << 3;
}

void TstSettings::maxLoginsKey() {
    QFETCH(int, value);
    QFETCH(QByteArray, raw);
    QFETCH(QStringList, keys);
    QFETCH(int, readBack);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // The rows come in two kinds. With raw text, value is 0 and nothing is written over it; with a
    // value, raw is empty and the file does not exist until WriteSite makes it.
    if (!raw.isEmpty())
        PutFile(path, "[s]\n" + raw);
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    if (value > 0) {
        Site site{"s", "h", 21, "", "", ""};
        site.MaxLogins = value;
        files.WriteSite(site);
    }
    QCOMPARE(SectionKeys(path, "s"), keys);
    QCOMPARE(TSettingsFiles(path, {}).ReadSite("s").MaxLogins, readBack);
}

// Our own keys, written only when set, so a plain site stays as the sibling client writes it;
// read back in any letter case, an offset beyond a day held to a day.
void TstSettings::listingNameAndClockKeys() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    Site site{"s", "h", 21, "", "", ""};
    site.Listings = TListingMode::Active;
    site.Encoding = "latin-1";
    site.UtcOffsetMinutes = -90;
    files.WriteSite(site);
    QCOMPARE(SectionKeys(path, "s"),
             (QStringList{"IP=h", "Listings=active", "Encoding=latin-1", "UtcOffset=-90"}));
    const Site back = TSettingsFiles(path, {}).ReadSite("s");
    QCOMPARE(int(back.Listings), int(TListingMode::Active));
    QCOMPARE(back.Encoding, QString("latin-1"));
    QCOMPARE(back.UtcOffsetMinutes, -90);
    // Writing the same site with default values must remove the three keys again, not leave the
    // old ones in place.
    files.WriteSite(Site{"s", "h", 21, "", "", ""});
    QCOMPARE(SectionKeys(path, "s"), QStringList{"IP=h"});

    PutFile(path,
            "[a]\nIP=h\nListings=PASSIVE\nUtcOffset=99999\n\n\n[b]\nIP=h\nListings=sideways\n");
    TSettingsFiles other(path, {});
    QCOMPARE(int(other.ReadSite("a").Listings), int(TListingMode::Passive));
    // 99999 minutes are cut to one day, 1440.
    QCOMPARE(other.ReadSite("a").UtcOffsetMinutes, 24 * 60);
    // An unknown word counts as no choice of its own.
    QCOMPARE(int(other.ReadSite("b").Listings), int(TListingMode::Default));
    Settings active;
    active.ActiveListings = true;
    // A site's own choice beats the general preference. Only a site on Default, as b is, follows
    // it, and the two checks below show b going both ways.
    QVERIFY(!SiteListsActive(other.ReadSite("a"), active));
    QVERIFY(SiteListsActive(other.ReadSite("b"), active));
    QVERIFY(!SiteListsActive(other.ReadSite("b"), Settings()));
}

// Passive by default; "ActiveListings=1" only when chosen.
void TstSettings::activeListingsPreference() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    QVERIFY(!files.CurrentSettings().ActiveListings);
    Settings s;
    s.ActiveListings = true;
    files.SaveSettings(s);
    QVERIFY(SectionKeys(path, "_Setup_").contains("ActiveListings=1"));
    QVERIFY(TSettingsFiles(path, {}).CurrentSettings().ActiveListings);
    // Going back to the default has to remove the key, not write it as 0.
    files.SaveSettings(Settings());
    // The keys are joined into one string so that the key would be found with whatever value;
    // contains() on the list matches whole entries only.
    QVERIFY(!SectionKeys(path, "_Setup_").join(' ').contains("ActiveListings"));
    QVERIFY(!files.CurrentSettings().ActiveListings);
}

void TstSettings::portNotANumber() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    PutFile(path, "[s]\nIP=h\nPort=abc\n");
    TSettingsFiles files(path, {});
    QCOMPARE(files.ReadSite("s").Port, 21);
    // ReadString returns the text as stored, even where it is no number. Its fallback is used for
    // a missing key or section, as with [t] below.
    QCOMPARE(files.SiteStore().ReadString("s", "Port", "21"), QString("abc"));
    QCOMPARE(files.SiteStore().ReadString("t", "Port", "21"), QString("21"));
}

void TstSettings::plainPasswordUnchanged() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // A value that does not begin with the marker character 127 is a plain password and is taken
    // as it stands. An empty value gives an empty password.
    PutFile(path, "[s]\nPass=hunter2\n\n\n[t]\nPass=\n");
    TSettingsFiles files(path, {});
    QCOMPARE(files.ReadSite("s").Pass, QString("hunter2"));
    QCOMPARE(files.ReadSite("t").Pass, QString());
    QCOMPARE(UnscramblePassword("hunter2"), QString("hunter2"));
    QCOMPARE(UnscramblePassword(QString()), QString());
}

void TstSettings::scrambleRoundTrip_data() {
    QTest::addColumn<QString>("password");
    QString printable;
    // Runs from the space to "~", 95 characters. 127 is left out because it is the marker itself;
    // the row with controls and DEL covers it.
    for (char16_t c = 0x20; c < 0x7F; ++c)
        printable.append(QChar(c));
    QTest::newRow("empty") << QString();
    QTest::newRow("1 character") << "x";
    QTest::newRow("3 characters") << "abc";
    QTest::newRow("200 characters") << QString(200, QLatin1Char('q')) + "";
    QTest::newRow("every printable ASCII") << printable;
    QTest::newRow("above 127") << QString::fromUtf8("pässwörd");
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("pässwörd€");
    QTest::newRow("outside the BMP") << QString::fromUtf8("🔑 Schlüssel");
    // Their UTF-8 bytes, scrambled plainly, would be NUL, LF, CR, ";", "=", "[" in the file.
    QTest::newRow("bytes that would break lines") << QString::fromUtf8("ÀÊÍ»½ۀ");
    // The literal is split because a hex escape takes in every hex digit that follows: the first
    // 7F is the DEL character, the second the plain text "7F".
    QTest::newRow("controls and DEL") << QString::fromUtf8("a\tb\x01\x7F"
                                                           "7F");
}

void TstSettings::scrambleRoundTrip() {
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    {
        TSettingsFiles files(path, {});
        files.AppendSite("site");
        files.WriteSite(Site{"site", "h", 21, "u", password, ""});
        // The Site Manager leaves Pass out for an empty password; Add Site stores the marker.
        files.SiteStore().WriteString("site", "Pass", ScramblePassword(password));
        // A site written after the password. If the stored value broke its line, this section or
        // its keys would no longer read back correctly.
        files.WriteSite(Site{"after", "h2", 21, "", "", ""});
    }
    // The stored value is one line, begins with the marker, and is no plain text of the password.
    const QByteArray text = FileBytes(path);
    // The first match is the right one: the list and the [site] keys before it hold no "Pass=",
    // and 5 is the length of that text.
    const qsizetype at = text.indexOf("Pass=") + 5;
    const QByteArray stored = text.mid(at, text.indexOf('\n', at) - at);
    QCOMPARE(stored.at(0), char(127));
    QVERIFY(!stored.contains('\0') && !stored.contains('\r'));
    // A single character is not checked, since a filler may happen to be the same character.
    QVERIFY(password.size() < 2 || !stored.contains(password.toUtf8()));
    // Byte 0 is the marker; after it, data bytes stand at odd positions and fillers at even ones.
    for (qsizetype i = 2; i < stored.size(); i += 2)
        QVERIFY(stored.at(i) >= '2' && stored.at(i) <= 'c'); // fillers
    // Both encodings agree only for ASCII text. There each character takes one data byte and one
    // filler, so "abc" gives 2 * 3 + 1 = 7 bytes. For other passwords, and those with DEL, the
    // length is not checked.
    if (password.toUtf8() == password.toLatin1() && !password.contains(QChar(0x7F)))
        QCOMPARE(stored.size(), 2 * password.size() + 1);

    TSettingsFiles again(path, {});
    QCOMPARE(again.ReadSite("site").Pass, password);
    QCOMPARE(Describe(again.ReadSite("after")), QString("after|h2|21|||")); // the file is intact
}

void TstSettings::scrambleForm() {
    // An empty password still gets the marker, so its stored form is one character and not an
    // empty value.
    QCOMPARE(ScramblePassword(QString()), QString(QChar(127)));
    QCOMPARE(UnscramblePassword(QString(QChar(127))), QString());
    const QString abc = ScramblePassword("abc");
    QCOMPARE(abc.size(), 7);
    QCOMPARE(abc.at(0), QChar(127));
    // The stored bytes: marker, then each character plus the offset, each followed by a filler.
    const QByteArray bytes = IniTextToBytes(abc);
    QCOMPARE(bytes.size(), 7);
    // The casts bring both sides to 0 to 255. Plain char may be signed, and a sum above 127 would
    // then compare as a negative number against a positive one.
    QCOMPARE(quint8(bytes.at(1)), quint8('a' + kScrambleOffset));
    QCOMPARE(quint8(bytes.at(3)), quint8('b' + kScrambleOffset));
    QCOMPARE(quint8(bytes.at(5)), quint8('c' + kScrambleOffset));
    // No printable ASCII character turns into anything below 128: no line break, NUL or "=;[".
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const QByteArray one = IniTextToBytes(ScramblePassword(QString(QChar(c))));
        QVERIFY(quint8(one.at(1)) >= 0x80);
    }
}

void TstSettings::scramblesDiffer() {
    const QString password = "the same password";
    const QString first = ScramblePassword(password);
    const QString second = ScramblePassword(password);
    // The offset is fixed, so the difference can come only from the fillers. Unscrambling has to
    // skip them, whatever they are.
    QVERIFY(first != second);
    QCOMPARE(UnscramblePassword(first), password);
    QCOMPARE(UnscramblePassword(second), password);
}

// A password scrambled from ANSI text: one byte per character, not UTF-8.
void TstSettings::ansiScrambledPassword() {
    QByteArray stored(1, char(127));
    for (const char c : QByteArray("p\xE4ss")) {
        // One byte per character, so the four characters become marker plus eight bytes. The byte
        // E4 followed by "s" is not valid UTF-8, and the reader must then take the bytes as
        // Latin-1.
        stored.append(char(quint8(c) + kScrambleOffset));
        // The reader ignores the filler's value; this one lies in the range that scrambling itself
        // uses.
        stored.append('5');
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("orvaftp.ini");
    PutFile(path, "[s]\nPass=" + stored + "\n");
    QCOMPARE(TSettingsFiles(path, {}).ReadSite("s").Pass, QString::fromLatin1("p\xE4ss"));
}

void TstSettings::fileReadsAsPlainIni() {
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // There is no file yet, so the sections must appear in the order in which the calls below
    // first write to them.
    TSettingsFiles files(path, {});
    Settings s;
    s.AsciiExtensions = {".txt"};
    files.SaveSettings(s);
    files.AppendSite("Home box / ftp.example.org");
    files.WriteSite(Site{"Home box / ftp.example.org", "ftp.example.org", 2121, "anna", "",
                         "/home/anna/up loads"});
    // Written directly, as it is not part of the Settings record. It must land at the end of
    // [_Setup_] although other sections already follow. A later SaveSettings would drop it, as the
    // saveSettings test shows.
    files.SettingsFile().WriteInteger(kSetupSection, "WindowState", 1);
    QCOMPARE(QString::fromUtf8(FileBytes(path)),
             QString("[_Setup_]\n"
                     "DuplicateMode=0\nDefaultMode=2\nConfirmDelete=1\nUseList=0\n"
                     "ClearWindow=1\nTag=1\nTagName=\ne1=.txt\nWindowState=1\n"
                     "\n\n"
                     "[_Servers_]\n"
                     "s1=Home box / ftp.example.org\n"
                     "\n\n"
                     "[Home box / ftp.example.org]\n"
                     "IP=ftp.example.org\nPort=2121\nUser=anna\nRemoteDir=/home/anna/up loads\n"));
}

void TstSettings::locations() {
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    // A writable program folder wins even though it holds no settings file yet.
    QCOMPARE(SettingsPathFor(dir.path(), config), dir.filePath("orvafxp.ini"));
    QCOMPARE(SettingsPathFor(dir.filePath("no such folder"), config), config + "/orvafxp.ini");
    QCOMPARE(SettingsPathFor(QString(), config), config + "/orvafxp.ini");
    // Root may write whatever the permission bits say, so the read-only case can be tried only as
    // another user.
    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(SettingsPathFor(dir.path(), config), config + "/orvafxp.ini");
        // Write permission is needed again so that the temporary folder can be cleaned up.
        QVERIFY(QFile::setPermissions(dir.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Test mode points the standard locations at folders meant for tests, so the real user's
    // configuration stays out of it. It holds for the whole process and is turned off at the end.
    QStandardPaths::setTestModeEnabled(true);
    const QString userConfig =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QCOMPARE(UserConfigFolder(), userConfig);
    QVERIFY(QFileInfo(userConfig).isDir());
    QCOMPARE(DefaultSiteListPath(), userConfig + "/orvaftp.ini");
    // Beside the executable where its folder is writable (a build tree), else the user's folder.
    const QString exeFolder = QCoreApplication::applicationDirPath();
    // The expected path depends on where the test program was built, so the test asks the system
    // itself and accepts either folder.
    const bool writable = ::access(QFile::encodeName(exeFolder).constData(), W_OK) == 0;
    QCOMPARE(DefaultSettingsPath(), (writable ? exeFolder : userConfig) + "/orvafxp.ini");
    QStandardPaths::setTestModeEnabled(false);
}

void TstSettings::anonymousPassword() {
    const QString password = DefaultAnonymousPassword();
    QVERIFY(password.contains('@'));
    const QString login = QString::fromLocal8Bit(qgetenv("USER"));
    // Every string contains the empty string, so without USER set the check would fail for no
    // reason; it is skipped then.
    QVERIFY(login.isEmpty() || !password.contains(login, Qt::CaseInsensitive));
    QVERIFY(!password.contains(QSysInfo::machineHostName(), Qt::CaseInsensitive));
}

void TstSettings::keepAlive_data() {
    QTest::addColumn<QByteArray>("stored"); // empty: no key
    QTest::addColumn<int>("read");
    QTest::newRow("missing: a minute") << QByteArray() << 60;
    QTest::newRow("off") << QByteArray("0") << 0;
    QTest::newRow("short") << QByteArray("5") << 5;
    QTest::newRow("negative: off") << QByteArray("-3") << 0;
    // A day is 24 * 60 * 60 = 86400 seconds.
    QTest::newRow("past a day: a day") << QByteArray("999999") << 86400;
    QTest::newRow("not a number: a minute") << QByteArray("soon") << 60;
}

// Read from "KeepAlive" in _Setup_, and saved back as read; the default leaves no key.
void TstSettings::keepAlive() {
    QFETCH(QByteArray, stored);
    QFETCH(int, read);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    {
        // Written by hand with CR LF line ends, so the number must be read correctly with a
        // carriage return in front of the line feed.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[_Setup_]\r\nDefaultMode=2\r\n");
        if (!stored.isEmpty())
            file.write("KeepAlive=" + stored + "\r\n");
    }
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    QCOMPARE(files.CurrentSettings().KeepAliveSeconds, read);
    // Saves the held value and not the stored text: -3 goes back as 0, 999999 as 86400, and "soon"
    // leaves no key because it was read as the default.
    files.SaveSettings(files.CurrentSettings());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QCOMPARE(text.contains("KeepAlive=" + QByteArray::number(read)), read != 60);
    // The check above looks for the exact number; this one makes sure that with the default no
    // KeepAlive key is left with any other value.
    QCOMPARE(text.contains("KeepAlive="), read != 60);
}

// Creates a QCoreApplication, so the tests run without a display; applicationDirPath() in the
// locations test needs that object. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
