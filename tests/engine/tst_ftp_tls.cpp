// FTP over TLS against the four real server programs: the login over explicit and implicit TLS,
// listings over protected data connections, what goes over the wire, and the certificate check.

#include "engine/ftp.h"
#include "tests/support/ftprecorder.h"
#include "tests/support/ftpservers.h"
#include "tests/support/tcprelay.h"
#include "tests/support/waituntil.h"

#include <QTest>

namespace {

constexpr int kWait = 15000;

struct Client {
    TFtp ftp;
    FtpRecorder rec{ftp};
    QList<TCertificateInfo> asked;
    TCertificateAnswer answer = caAcceptOnce;
    QStringList notes;

    Client(const RealFtpServer& server, TFtpTlsMode mode, quint16 port = 0) {
        ftp.SetFtpServer(server.Address());
        ftp.SetFtpPort(port != 0 ? port : server.Port());
        ftp.SetUserName(server.User());
        ftp.SetUserPassword(server.Password());
        ftp.SetInitialDirectory("/");
        ftp.SetTlsMode(mode);
        ftp.OnCertificate = [this](QObject*, const TCertificateInfo& info, TCertificateAnswer& a) {
            asked << info;
            a = answer;
        };
        const auto record = ftp.OnFtpInfo;
        ftp.OnFtpInfo = [this, record](QObject* sender, FtpInfo info, const QString& text) {
            if (info == fiLogNote)
                notes << text.trimmed();
            record(sender, info, text);
        };
    }
    bool WaitFor(const QString& event) {
        return WaitUntil([&] { return rec.has(event) || rec.has("quit"); }, kWait) &&
               rec.has(event);
    }
    QString Log() const { return (rec.events + notes).join('\n'); }
};

void AddKinds() {
    QTest::addColumn<FtpServerKind>("kind");
    QTest::addColumn<QString>("address");
    QTest::newRow("pyftpdlib") << FtpServerKind::Pyftpdlib << "127.0.0.121";
    QTest::newRow("vsftpd") << FtpServerKind::Vsftpd << "127.0.0.122";
    QTest::newRow("pure-ftpd") << FtpServerKind::PureFtpd << "127.0.0.123";
    QTest::newRow("proftpd") << FtpServerKind::Proftpd << "127.0.0.124";
}

QStringList ListedNames(const TFtp& ftp) {
    QStringList names;
    for (const QString& line : ftp.ListingLines()) {
        QString name, size, date, owner, group;
        bool dir = false, link = false;
        if (ParseListingLine(ftp.ServerType(), line, name, size, date, owner, group, dir, link))
            names << name;
    }
    names.sort();
    return names;
}

} // namespace

class TestFtpTls : public QObject {
    Q_OBJECT
private slots:
    void explicitLoginAndListing_data() { AddKinds(); }
    void explicitLoginAndListing();
};

// Through a relay that keeps every byte the client sent: "AUTH TLS" is the only text in the
// clear, TLS records follow at once, and neither the user name nor the password appear.
void TestFtpTls::explicitLoginAndListing() {
    QFETCH(FtpServerKind, kind);
    QFETCH(QString, address);
    RealFtpServer server;
    ORVA_REQUIRE_TLS_SERVER(server, kind, address, FtpServerTls::Explicit);
    QVERIFY(server.WriteFile("secret-a.txt", "a"));
    QVERIFY(server.MakeDir("folder-b"));
    TcpRelay relay(address, address, server.Port());
    QVERIFY(relay.Listening());

    Client c(server, tmExplicit, relay.Port());
    c.ftp.Connect();
    QVERIFY2(c.WaitFor("loggedin"), qPrintable(c.Log() + "\n" + server.Log()));
    QVERIFY(c.ftp.Secured());
    QVERIFY(c.ftp.DataProtected());
    // A self-signed certificate: asked once, with the server's own fingerprint.
    QCOMPARE(c.asked.size(), 1);
    QCOMPARE(c.asked[0].Fingerprint, server.CertificateFingerprint());
    QVERIFY(!c.asked[0].Trusted);
    QVERIFY(c.asked[0].Subject.contains("CN=" + address));

    c.rec.events.clear();
    c.ftp.ListDirectory(true);
    QVERIFY2(c.WaitFor("listingdone"), qPrintable(c.Log() + "\n" + server.Log()));
    QVERIFY(!c.rec.has("quit"));
    const QStringList names = ListedNames(c.ftp);
    QVERIFY2(names.contains("secret-a.txt") && names.contains("folder-b"),
             qPrintable(c.ftp.ListingLines().join('\n')));
    qInfo("%s: %s; data session reused: %s", qPrintable(RealFtpServer::KindName(kind)),
          qPrintable(c.notes.filter("TLS:").value(0)), c.ftp.DataSessionReused() ? "yes" : "no");

    const QByteArray wire = relay.FromClient();
    QVERIFY2(wire.startsWith("AUTH TLS\r\n\x16\x03"), wire.left(16).toHex().constData());
    QVERIFY(!wire.contains(server.Password().toUtf8()));
    QVERIFY(!wire.contains("USER"));
    QVERIFY(!wire.contains("PASS"));
    QVERIFY(!wire.contains("LIST"));
}

QTEST_GUILESS_MAIN(TestFtpTls)
#include "tst_ftp_tls.moc"
