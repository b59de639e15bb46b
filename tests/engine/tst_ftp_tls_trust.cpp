// The certificate check against the trust store: a test CA is put in place of the system's
// (SSL_CERT_FILE, read when the first TLS session is made), and servers show certificates it
// signed, for their own address or for another one.

#include "engine/ftp.h"
#include "tests/support/ftprecorder.h"
#include "tests/support/ftpservers.h"
#include "tests/support/realsession.h"
#include "tests/support/waituntil.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWait = 15000;

QTemporaryDir* CaFolder() {
    static QTemporaryDir folder;
    return &folder;
}
QString CaCertificate() {
    return CaFolder()->filePath("ca.pem");
}
QString CaKey() {
    return CaFolder()->filePath("ca-key.pem");
}

} // namespace

class TestFtpTlsTrust : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void trustStoreAndAddress_data();
    void trustStoreAndAddress();
};

void TestFtpTlsTrust::initTestCase() {
    QString error;
    QVERIFY2(RealFtpServer::MakeCertificateAuthority(CaCertificate(), CaKey(), &error),
             qPrintable(error));
}

// Signed by the trusted CA and naming the address connected to: taken without a question.
// Signed by it but naming another address, or signed by nobody it knows: the owner is asked,
// and the problem says which check failed.
void TestFtpTlsTrust::trustStoreAndAddress_data() {
    QTest::addColumn<QString>("certificateAddress");
    QTest::addColumn<bool>("signedByCa");
    QTest::addColumn<QString>("problem");
    QTest::newRow("trusted, right address") << QString() << true << QString();
    QTest::newRow("trusted, other address") << "127.0.0.9" << true << "IP address mismatch";
    QTest::newRow("self-signed") << QString() << false << "self-signed certificate";
}

void TestFtpTlsTrust::trustStoreAndAddress() {
    QFETCH(QString, certificateAddress);
    QFETCH(bool, signedByCa);
    QFETCH(QString, problem);
    RealFtpServer server;
    if (signedByCa)
        server.SetCertificateIssuer(CaCertificate(), CaKey());
    server.SetCertificateAddress(certificateAddress);
    ORVA_REQUIRE_TLS_SERVER(server, FtpServerKind::Pyftpdlib, "127.0.0.131",
                            FtpServerTls::Explicit);
    RealSession session(server, QString()); // no initial folder set
    TFtp& ftp = session.ftp;
    FtpRecorder& rec = session.rec;
    ftp.SetTlsMode(tmExplicit);
    QList<TCertificateInfo> asked;
    ftp.OnCertificate = [&](QObject*, const TCertificateInfo& info, TCertificateAnswer& answer) {
        asked << info;
        answer = caRefuse;
    };
    ftp.Connect();
    QVERIFY(WaitUntil([&] { return rec.has("loggedin") || rec.has("quit"); }, kWait));
    if (problem.isEmpty()) {
        QVERIFY2(rec.has("loggedin"), qPrintable(rec.events.join('\n')));
        QVERIFY(asked.isEmpty());
        return;
    }
    QCOMPARE(asked.size(), 1);
    QVERIFY(!asked[0].Trusted);
    QVERIFY2(asked[0].Problem.contains(problem), qPrintable(asked[0].Problem));
    QCOMPARE(asked[0].Fingerprint, server.CertificateFingerprint());
    QVERIFY(!rec.has("loggedin"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Before the first TLS session: the client context reads the trust store once.
    qputenv("SSL_CERT_FILE", QFile::encodeName(CaCertificate()));
    qputenv("SSL_CERT_DIR", QFile::encodeName(CaFolder()->path()));
    TestFtpTlsTrust test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ftp_tls_trust.moc"
