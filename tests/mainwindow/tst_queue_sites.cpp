// The queue's sites as the window names and resolves them: a stored site from its record, a
// pane's live login before the record, a typed login only while this run holds it, and the
// text that refuses a file operation on a path a queued item needs.

#include "mainwindow/queue_sites.h"
#include "sites/settings.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks how a queue site gets its name, how that name is turned back into a login, and how a
// refused file operation is worded. The name links the first two: SiteOf makes the key, and
// Resolve looks it up among the pane logins, the site file and the logins remembered in this run.
// This helper builds the profiles for those tests; fields it does not set keep their defaults,
// which is why a live login can be told from a stored record in the expected lines.
TConnectionProfile Profile(const QString& host, quint16 port, const QString& user,
                           const QString& password) {
    TConnectionProfile profile;
    profile.Host = host;
    profile.Port = port;
    profile.User = user;
    profile.Password = password;
    return profile;
}

// What a test compares of a resolved login, in one line.
QString Describe(const std::optional<TQueueSiteLogin>& login) {
    if (!login)
        return QStringLiteral("none");
    const TConnectionProfile& p = login->Profile;
    return QStringLiteral("%1|%2|%3|%4|tls %5|%6|enc %7|utc %8|active %9|clear %10|max %11|"
                          "panes %12|elsewhere %13")
        .arg(p.Host)
        .arg(p.Port)
        .arg(p.User, p.Password)
        .arg(int(p.TlsMode))
        .arg(p.Fingerprint)
        .arg(int(p.NameEncoding))
        .arg(p.UtcOffsetMinutes)
        .arg(int(p.ActiveListings))
        .arg(int(p.ClearRelayAllowed))
        .arg(login->MaxLogins)
        .arg(login->PaneSessions)
        .arg(int(login->PassiveElsewhereAllowed));
}

} // namespace

// The data tables carry TQueueSite as a column, and addColumn and QFETCH handle a column's type
// through Qt's metatype system.
Q_DECLARE_METATYPE(TQueueSite)

class TestQueueSites : public QObject {
    Q_OBJECT
private slots:
    void typedLoginName_data();
    void typedLoginName();
    void resolve_data();
    void resolve();
    void inUseText_data();
    void inUseText();
};

void TestQueueSites::typedLoginName_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("name");
    QTest::newRow("name and port") << "ftp.example.com" << 21 << "bob"
                                   << "bob@ftp.example.com:21";
    QTest::newRow("anonymous, other port") << "127.0.0.5" << 2121 << "anonymous"
                                           << "anonymous@127.0.0.5:2121";
    // The brackets keep the colons of the address apart from the one before the port.
    QTest::newRow("IPv6 in brackets") << "::1" << 990 << "eve"
                                      << "eve@[::1]:990";
}

// The password must not show up in the name. With an empty site name SiteOf falls back to the
// typed login's name and marks the site as not stored; with a name given, the profile plays no
// part in the result.
void TestQueueSites::typedLoginName() {
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, name);
    const TConnectionProfile profile = Profile(host, quint16(port), user, "secret");
    QCOMPARE(TypedLoginName(profile), name);
    QCOMPARE(TQueueSites::SiteOf(QString(), profile), (TQueueSite{false, name}));
    QCOMPARE(TQueueSites::SiteOf("My Site", profile), (TQueueSite{true, "My Site"}));
}

// The site file holds "Stored" (TLS, a certificate, its own encoding, clock and listing
// choice, 5 logins, passive elsewhere), "Anon" (no user) and "Ported" (an address with its
// port). The panes logged in now and the logins remembered from earlier are per row.
void TestQueueSites::resolve_data() {
    QTest::addColumn<TQueueSite>("site");
    QTest::addColumn<QList<int>>("panes");     // which of the two pane logins below are up
    QTest::addColumn<bool>("rememberedTyped"); // a pane logged in with the typed login earlier
    QTest::addColumn<QString>("expected");
    const TQueueSite stored{true, "Stored"};
    const TQueueSite typed{false, "bob@127.0.0.9:2121"};
    QTest::newRow("stored site from its record")
        << stored << QList<int>{} << false
        << "h.example|2121|alice|pw|tls 1|AB:CD|enc 2|utc -60|active 1|clear 1|max 5|panes 0|"
           "elsewhere 1";
    QTest::newRow("stored site in any letter case")
        << TQueueSite{true, "STORED"} << QList<int>{} << false
        << "h.example|2121|alice|pw|tls 1|AB:CD|enc 2|utc -60|active 1|clear 1|max 5|panes 0|"
           "elsewhere 1";
    // The profile comes whole from the pane: its fingerprint, and the default encoding and clock
    // instead of the record's. The login limit of 5 and the passive choice still come from the
    // record, and the pane's session is counted.
    QTest::newRow("stored site: the pane's live login first")
        << stored << QList<int>{0} << false
        << "h.example|2121|alice|pw|tls 1|LIVE:FP|enc 0|utc 0|active 0|clear 0|max 5|panes 1|"
           "elsewhere 1";
    // The record has no user or password, so the anonymous pair is filled in, and without a limit
    // of its own the site gets 3 logins.
    QTest::newRow("anonymous site")
        << TQueueSite{true, "Anon"} << QList<int>{} << false
        << "a.example|21|anonymous|anonymous@example.com|tls 0||enc 0|utc 0|active 0|clear 0|"
           "max 3|panes 0|elsewhere 0";
    // The port inside the address wins over the record's port field: "[::1]:2222" with 21 gives
    // host ::1 and port 2222. The empty password stays empty because a user is named.
    QTest::newRow("address with its port")
        << TQueueSite{true, "Ported"} << QList<int>{} << false
        << "::1|2222|u||tls 0||enc 0|utc 0|active 0|clear 0|max 1|panes 0|elsewhere 0";
    QTest::newRow("stored site gone")
        << TQueueSite{true, "Gone"} << QList<int>{} << false << "none";
    QTest::newRow("typed login of a pane logged in now")
        << typed << QList<int>{1} << false
        << "127.0.0.9|2121|bob|typed|tls 3||enc 0|utc 0|active 0|clear 0|max 3|panes 1|"
           "elsewhere 0";
    // Both panes hold the same login, so two sessions are counted for the one site.
    QTest::newRow("typed login on both panes")
        << typed << QList<int>{1, 2} << false
        << "127.0.0.9|2121|bob|typed|tls 3||enc 0|utc 0|active 0|clear 0|max 3|panes 2|"
           "elsewhere 0";
    // The password "earlier" shows that the remembered profile was used; no pane is up, so no
    // session is counted.
    QTest::newRow("typed login held from an earlier login")
        << typed << QList<int>{} << true
        << "127.0.0.9|2121|bob|earlier|tls 3||enc 0|utc 0|active 0|clear 0|max 3|panes 0|"
           "elsewhere 0";
    QTest::newRow("typed login not held since a restart")
        << typed << QList<int>{} << false << "none";
    // Bob's login is both live and remembered here, yet eve gets nothing: the user is part of the
    // name, so the same host and port are not enough.
    QTest::newRow("another typed login of the same host")
        << TQueueSite{false, "eve@127.0.0.9:2121"} << QList<int>{1} << true << "none";
}

void TestQueueSites::resolve() {
    QFETCH(TQueueSite, site);
    QFETCH(QList<int>, panes);
    QFETCH(bool, rememberedTyped);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    TSettingsFiles files(dir.filePath("orvafxp.ini"), dir.filePath("orvaftp.ini"));
    Site record{"Stored", "h.example", 2121, "alice", "pw", ""};
    record.Tls = tmExplicit;
    record.TlsFingerprint = "AB:CD";
    record.TlsClearRelay = true;
    record.Encoding = "latin-1";
    record.UtcOffsetMinutes = -60;
    record.Listings = TListingMode::Active;
    record.MaxLogins = 5;
    record.PasvOtherHosts = true;
    files.WriteSite(record);
    files.WriteSite(Site{"Anon", "a.example", 21, "", "", ""});
    Site ported{"Ported", "[::1]:2222", 21, "u", "", ""};
    ported.MaxLogins = 1;
    files.WriteSite(ported);

    // Host, port, user and password equal the stored record's, so the fingerprint is what tells
    // which of the two was used.
    TConnectionProfile live = Profile("h.example", 2121, "alice", "pw");
    live.TlsMode = tmExplicit;
    live.Fingerprint = "LIVE:FP";
    TConnectionProfile typedProfile = Profile("127.0.0.9", 2121, "bob", "typed");
    typedProfile.TlsMode = tmExplicitIfOffered;
    // The numbers in the `panes` column index this list: 0 is the stored site, 1 and 2 are the
    // same typed login twice.
    const QList<TPaneLogin> up = {{{true, "Stored"}, live},
                                  {TQueueSites::SiteOf({}, typedProfile), typedProfile},
                                  {TQueueSites::SiteOf({}, typedProfile), typedProfile}};
    TQueueSites sites(files);
    // The callback picks the logins of the current row. It captures `panes` and `up` by reference,
    // so both must be declared before `sites` and outlive it.
    sites.PaneLogins = [&] {
        QList<TPaneLogin> now;
        for (const int i : panes)
            now.append(up.at(i));
        return now;
    };
    if (rememberedTyped) {
        // Only the password differs, and it is not part of the name, so this login is remembered
        // under the same key that the typed rows ask for.
        TConnectionProfile earlier = typedProfile;
        earlier.Password = "earlier";
        sites.Remember(TQueueSites::SiteOf({}, earlier), earlier);
    }
    QCOMPARE(Describe(sites.Resolve(site)), expected);
}

// The site and path decide the verb: a match on the item's source gives "is read by", one on its
// target "is written by". A path above or below the item's folder counts as well as the folder
// itself, and the text quotes the path asked about, not the item's.
void TestQueueSites::inUseText_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<TQueueSite>("site");
    QTest::addColumn<QString>("expected");
    const TQueueSite left{true, "Left"};
    const TQueueSite right{false, "bob@h:21"};
    QTest::newRow("the folder it reads")
        << "/pub/tree" << left
        << "Not deleted: /pub/tree is read by the queued item Left:/pub/tree → bob@h:21:/in/tree "
           "(waiting). Pause or remove that item first.";
    QTest::newRow("a folder above what it reads")
        << "/pub" << left
        << "Not deleted: /pub is read by the queued item Left:/pub/tree → bob@h:21:/in/tree "
           "(waiting). Pause or remove that item first.";
    QTest::newRow("the folder it writes")
        << "/in/tree/sub" << right
        << "Not deleted: /in/tree/sub is written by the queued item Left:/pub/tree → "
           "bob@h:21:/in/tree (waiting). Pause or remove that item first.";
}

// The item is the same for each row and keeps its default state, which the expected texts show as
// "(waiting)". "deleted" is the caller's word for the refused operation and lands after "Not".
void TestQueueSites::inUseText() {
    QFETCH(QString, path);
    QFETCH(TQueueSite, site);
    QFETCH(QString, expected);
    TQueueItem item;
    item.Source = {true, "Left"};
    item.SourcePath = "/pub/tree";
    item.Target = {false, "bob@h:21"};
    item.TargetPath = "/in/tree";
    item.IsFolder = true;
    QCOMPARE(QueueItemInUseText("deleted", path, site, item), expected);
}

QTEST_GUILESS_MAIN(TestQueueSites)
#include "tst_queue_sites.moc"
