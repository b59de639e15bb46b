// The command line's login before it queues a copy, against real servers: a folder told from a
// file, the server's refusal of a wrong password, a port nobody listens on, and a certificate
// not yet trusted taken only when its fingerprint is named.

#include "app/cli_probe.h"
#include "tests/support/ftpservers.h"

#include <QTcpServer>
#include <QTest>

namespace {

TConnectionProfile ProfileOf(const RealFtpServer& server) {
    TConnectionProfile profile;
    profile.Host = server.Address();
    profile.Port = server.Port();
    profile.User = server.User();
    profile.Password = server.Password();
    return profile;
}

QString Summary(const TProbeResult& r) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(r.LoggedIn ? "in" : "out")
        .arg(!r.IsFolder   ? "-"
             : *r.IsFolder ? "folder"
                           : "file")
        .arg(r.Size)
        .arg(r.Why);
}

} // namespace

class TstCliProbe : public QObject {
    Q_OBJECT
private slots:
    void pathKind_data();
    void pathKind();
    void wrongPasswordGivesTheReply();
    void nobodyListening();
    void certificate_data();
    void certificate();
};

void TstCliProbe::pathKind_data() {
    QTest::addColumn<FtpServerKind>("kind");
    QTest::newRow("pyftpdlib") << FtpServerKind::Pyftpdlib;
    QTest::newRow("vsftpd") << FtpServerKind::Vsftpd;
    QTest::newRow("pure-ftpd") << FtpServerKind::PureFtpd;
    QTest::newRow("proftpd") << FtpServerKind::Proftpd;
}

void TstCliProbe::pathKind() {
    QFETCH(FtpServerKind, kind);
    RealFtpServer server;
    ORVA_REQUIRE_SERVER(server, kind, "127.0.0.249");
    QVERIFY(server.WriteFile("dir/file.bin", QByteArray(1234, 'x')));
    const TConnectionProfile profile = ProfileOf(server);
    QStringList got;
    for (const QString& path : {"/dir", "/dir/file.bin", "/missing", ""})
        got << Summary(TLoginProbe().Run(profile, path));
    QCOMPARE(got, (QStringList{"in folder -1 ", "in file 1234 ", "in file -1 ", "in - -1 "}));
}

void TstCliProbe::wrongPasswordGivesTheReply() {
    RealFtpServer server;
    ORVA_REQUIRE_SERVER(server, FtpServerKind::Vsftpd, "127.0.0.249");
    TConnectionProfile profile = ProfileOf(server);
    profile.Password += "x";
    const TProbeResult result = TLoginProbe().Run(profile, "/");
    QVERIFY(!result.LoggedIn);
    QVERIFY(!result.IsFolder);
    QCOMPARE(result.Why, QStringLiteral("530 Login incorrect."));
}

void TstCliProbe::nobodyListening() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress("127.0.0.249")));
    const quint16 port = closed.serverPort();
    closed.close();
    TConnectionProfile profile;
    profile.Host = "127.0.0.249";
    profile.Port = port;
    profile.User = "u";
    const TProbeResult result = TLoginProbe().Run(profile, "/");
    QVERIFY(!result.LoggedIn);
    QVERIFY2(result.Why.contains("Refused", Qt::CaseInsensitive), qPrintable(result.Why));
}

void TstCliProbe::certificate_data() {
    QTest::addColumn<QString>("named"); // "own", "other" or none
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("none named: refused") << QString() << false;
    QTest::newRow("another named: refused") << "other" << false;
    QTest::newRow("its own named: taken") << "own" << true;
}

void TstCliProbe::certificate() {
    QFETCH(QString, named);
    QFETCH(bool, loggedIn);
    RealFtpServer server;
    server.SetTls(FtpServerTls::Explicit);
    if (!RealFtpServer::Available(FtpServerKind::Pyftpdlib, FtpServerTls::Explicit) &&
        !RealFtpServer::RequiredByCi())
        QSKIP("pyftpdlib with TLS not available");
    QVERIFY2(server.Start(FtpServerKind::Pyftpdlib, "127.0.0.249"), qPrintable(server.Error()));
    TConnectionProfile profile = ProfileOf(server);
    profile.TlsMode = tmExplicit;
    const QString own = server.CertificateFingerprint();
    QVERIFY(!own.isEmpty());
    if (named == "own")
        profile.Fingerprint = own;
    else if (named == "other")
        profile.Fingerprint = QString(own).replace(0, 2, own.startsWith("00") ? "11" : "00");
    const TProbeResult result = TLoginProbe().Run(profile, "/");
    QCOMPARE(result.LoggedIn, loggedIn);
    if (!loggedIn)
        QVERIFY2(result.Why.contains("certificate", Qt::CaseInsensitive), qPrintable(result.Why));
}

QTEST_GUILESS_MAIN(TstCliProbe)
#include "tst_cli_probe.moc"
