// Files copied through this computer between real FTP server programs: each program as source
// and as target, plain and over TLS, whole and resumed, checked byte for byte on the target's
// disk; refusals of each side; a copy stopped mid-file and resumed; a slow target that keeps
// the buffer full.

#include "tests/support/testfiles.h"
#include "tests/transfers/pipedfixture.h"

#include <QTest>

Q_DECLARE_METATYPE(FtpServerKind)
Q_DECLARE_METATYPE(FtpServerTls)

namespace {

constexpr int kFileBytes = 3 * 1024 * 1024 + 123;
// Far below the file: the source is paused and resumed many times.
constexpr int kSmallBuffer = 64 * 1024;

struct ServerPair {
    RealFtpServer source;
    RealFtpServer target;
};

} // namespace

class TestPipedCopyReal : public QObject {
    Q_OBJECT
private slots:
    void copiesByteForByte_data();
    void copiesByteForByte();
    void refusalEndsTheCopy_data();
    void refusalEndsTheCopy();
    void stoppedCopyResumes_data();
    void stoppedCopyResumes();
    void slowTargetKeepsTheBufferBounded();
    void acrossAddressFamilies_data();
    void acrossAddressFamilies();
    void emptyFile_data();
    void emptyFile();
    void serversThatRefuseEachOther_data();
    void serversThatRefuseEachOther();
    void certificateOfTheProfile_data();
    void certificateOfTheProfile();
    void tlsOnOneSide_data();
    void tlsOnOneSide();
};

void TestPipedCopyReal::copiesByteForByte_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::addColumn<FtpServerTls>("tls");
    QTest::addColumn<int>("resumeAt");
    const FtpServerKind py = FtpServerKind::Pyftpdlib, vs = FtpServerKind::Vsftpd,
                        pure = FtpServerKind::PureFtpd, pro = FtpServerKind::Proftpd;
    // Each program once as source and once as target, in either TLS setting.
    const struct {
        const char* name;
        FtpServerKind source, target;
    } pairs[] = {
        {"pyftpdlib to vsftpd", py, vs},
        {"vsftpd to pure-ftpd", vs, pure},
        {"pure-ftpd to proftpd", pure, pro},
        {"proftpd to pyftpdlib", pro, py},
    };
    for (const auto& pair : pairs) {
        QTest::addRow("%s plain", pair.name)
            << pair.source << pair.target << FtpServerTls::Off << 0;
        QTest::addRow("%s tls", pair.name)
            << pair.source << pair.target << FtpServerTls::Explicit << 0;
    }
    QTest::newRow("vsftpd to proftpd resumed tls")
        << vs << pro << FtpServerTls::Explicit << 1024 * 1024 + 7;
    QTest::newRow("pure-ftpd to pyftpdlib resumed plain")
        << pure << py << FtpServerTls::Off << 999'999;
}

void TestPipedCopyReal::copiesByteForByte() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(FtpServerKind, targetKind);
    QFETCH(FtpServerTls, tls);
    QFETCH(int, resumeAt);
    ServerPair servers;
    ORVA_REQUIRE_TLS_SERVER(servers.source, sourceKind, "127.0.0.2", tls);
    ORVA_REQUIRE_TLS_SERVER(servers.target, targetKind, "127.0.0.3", tls);
    const QByteArray data = Noise(kFileBytes, 22);
    QVERIFY(servers.source.WriteFile("in/file.bin", data));
    QVERIFY(servers.target.MakeDir("out"));
    if (resumeAt > 0)
        QVERIFY(servers.target.WriteFile("out/copy.bin", data.left(resumeAt)));

    PipedRun run;
    run.copy.SetBufferBytes(kSmallBuffer);
    run.copy.Start(ServerProfile(servers.source), "/in/file.bin", ServerProfile(servers.target),
                   "/out/copy.bin", resumeAt);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QVERIFY2(run.ends == QStringList{"done sized"}, qPrintable(run.log.join('\n')));
    QVERIFY2(run.endText.startsWith("226"), qPrintable(run.endText));
    QVERIFY(servers.target.ReadFile("out/copy.bin") == data);
    QCOMPARE(run.copy.BytesDone(), qint64(kFileBytes));
    QCOMPARE(run.copy.SourceSize(), qint64(kFileBytes));
    // Progress only grows, and its last report is the whole file.
    QVERIFY(!run.progress.isEmpty());
    QVERIFY(std::is_sorted(run.progress.begin(), run.progress.end()));
    QCOMPARE(run.progress.last(), qint64(kFileBytes));
}

void TestPipedCopyReal::refusalEndsTheCopy_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<QString>("targetPath");
    QTest::addColumn<bool>("badPassword");
    QTest::addColumn<QString>("replyStart");
    QTest::newRow("vsftpd source file missing")
        << FtpServerKind::Vsftpd << FtpServerKind::Proftpd << "/in/none.bin"
        << "/out/copy.bin" << false << "The source server refused RETR: 550";
    QTest::newRow("pyftpdlib source file missing")
        << FtpServerKind::Pyftpdlib << FtpServerKind::PureFtpd << "/in/none.bin"
        << "/out/copy.bin" << false << "The source server refused RETR: 550";
    QTest::newRow("proftpd target folder missing")
        << FtpServerKind::Vsftpd << FtpServerKind::Proftpd << "/in/file.bin"
        << "/nowhere/copy.bin" << false << "The target server refused STOR: 5";
    QTest::newRow("pure-ftpd target folder missing")
        << FtpServerKind::Proftpd << FtpServerKind::PureFtpd << "/in/file.bin"
        << "/nowhere/copy.bin" << false << "The target server refused STOR: 5";
    QTest::newRow("target password refused")
        << FtpServerKind::Pyftpdlib << FtpServerKind::Vsftpd << "/in/file.bin"
        << "/out/copy.bin" << true << "The target server's session ended: 530";
}

// A refusal is permanent: what the target holds stays as it was (nothing at all when the
// source refused, as the target is only asked once the source has begun sending).
void TestPipedCopyReal::refusalEndsTheCopy() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(FtpServerKind, targetKind);
    QFETCH(QString, sourcePath);
    QFETCH(QString, targetPath);
    QFETCH(bool, badPassword);
    QFETCH(QString, replyStart);
    ServerPair servers;
    ORVA_REQUIRE_SERVER(servers.source, sourceKind, "127.0.0.2");
    ORVA_REQUIRE_SERVER(servers.target, targetKind, "127.0.0.3");
    QVERIFY(servers.source.WriteFile("in/file.bin", Noise(200'000, 5)));
    QVERIFY(servers.target.MakeDir("out"));
    TConnectionProfile target = ServerProfile(servers.target);
    if (badPassword)
        target.Password += "-wrong";

    PipedRun run;
    run.copy.Start(ServerProfile(servers.source), sourcePath, target, targetPath, 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QVERIFY2(run.ends == QStringList{"failed permanent"} && run.endText.startsWith(replyStart),
             qPrintable(run.endText + '\n' + run.log.join('\n')));
    bool present = true;
    servers.target.ReadFile("out/copy.bin", &present);
    QVERIFY(!present);
}

void TestPipedCopyReal::stoppedCopyResumes_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::addColumn<FtpServerTls>("tls");
    QTest::newRow("vsftpd to pure-ftpd tls")
        << FtpServerKind::Vsftpd << FtpServerKind::PureFtpd << FtpServerTls::Explicit;
    QTest::newRow("proftpd to pyftpdlib plain")
        << FtpServerKind::Proftpd << FtpServerKind::Pyftpdlib << FtpServerTls::Off;
    QTest::newRow("pyftpdlib to vsftpd plain")
        << FtpServerKind::Pyftpdlib << FtpServerKind::Vsftpd << FtpServerTls::Off;
}

// Stop mid-file leaves a prefix of the file on the target; a copy resumed at its length makes
// the file whole.
void TestPipedCopyReal::stoppedCopyResumes() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(FtpServerKind, targetKind);
    QFETCH(FtpServerTls, tls);
    ServerPair servers;
    // Slow enough that the stop comes mid-file.
    servers.source.SetRateLimit(512 * 1024);
    ORVA_REQUIRE_TLS_SERVER(servers.source, sourceKind, "127.0.0.2", tls);
    ORVA_REQUIRE_TLS_SERVER(servers.target, targetKind, "127.0.0.3", tls);
    const QByteArray data = Noise(4 * 1024 * 1024, 9);
    QVERIFY(servers.source.WriteFile("file.bin", data));

    PipedRun run;
    run.copy.Start(ServerProfile(servers.source), "/file.bin", ServerProfile(servers.target),
                   "/copy.bin", 0);
    QVERIFY2(WaitUntil([&] { return run.copy.BytesDone() >= 300'000; }, PipedRun::kWaitMs),
             qPrintable(run.log.join('\n')));
    run.copy.Abort();
    QVERIFY2(run.WaitEnd(10000), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{"failed transient"});
    QCOMPARE(run.endText, QString("Copy stopped"));
    const QByteArray partial = servers.target.ReadFile("copy.bin");
    // What was sent last may still have been on its way when the target stopped.
    QVERIFY2(partial.size() > 0 && partial.size() < data.size(),
             qPrintable(QString::number(partial.size())));
    QVERIFY(data.startsWith(partial));

    run.ends.clear();
    run.copy.Start(ServerProfile(servers.source), "/file.bin", ServerProfile(servers.target),
                   "/copy.bin", partial.size());
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{"done sized"});
    QVERIFY(servers.target.ReadFile("copy.bin") == data);
}

// A target that takes 4 MiB a second behind a source that sends at once: once the sockets'
// own buffers are full (some MiB on loopback), the buffer fills, the source waits, and the
// buffer never holds more than its size.
void TestPipedCopyReal::slowTargetKeepsTheBufferBounded() {
    ServerPair servers;
    ORVA_REQUIRE_SERVER(servers.source, FtpServerKind::PureFtpd, "127.0.0.2");
    servers.target.SetRateLimit(4 * 1024 * 1024);
    ORVA_REQUIRE_SERVER(servers.target, FtpServerKind::Vsftpd, "127.0.0.3");
    const QByteArray data = Noise(16 * 1024 * 1024, 13);
    QVERIFY(servers.source.WriteFile("file.bin", data));

    PipedRun run;
    run.copy.SetBufferBytes(kSmallBuffer);
    run.copy.Start(ServerProfile(servers.source), "/file.bin", ServerProfile(servers.target),
                   "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{"done sized"});
    QVERIFY(servers.target.ReadFile("copy.bin") == data);
    QCOMPARE(run.copy.PeakBufferedBytes(), qint64(kSmallBuffer));
}

void TestPipedCopyReal::acrossAddressFamilies_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<QString>("sourceAddress");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::addColumn<QString>("targetAddress");
    QTest::addColumn<FtpServerTls>("tls");
    QTest::newRow("vsftpd on ::1 to pure-ftpd on IPv4")
        << FtpServerKind::Vsftpd << "::1" << FtpServerKind::PureFtpd << "127.0.0.3"
        << FtpServerTls::Off;
    QTest::newRow("pyftpdlib on IPv4 to proftpd on ::1 tls")
        << FtpServerKind::Pyftpdlib << "127.0.0.2" << FtpServerKind::Proftpd << "::1"
        << FtpServerTls::Explicit;
}

// Servers of different address families cannot be paired for a direct copy; through this
// computer each side goes passive in its own family (EPSV alone on IPv6).
void TestPipedCopyReal::acrossAddressFamilies() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(QString, sourceAddress);
    QFETCH(FtpServerKind, targetKind);
    QFETCH(QString, targetAddress);
    QFETCH(FtpServerTls, tls);
    ServerPair servers;
    ORVA_REQUIRE_TLS_SERVER(servers.source, sourceKind, sourceAddress, tls);
    ORVA_REQUIRE_TLS_SERVER(servers.target, targetKind, targetAddress, tls);
    const QByteArray data = Noise(kFileBytes, 31);
    QVERIFY(servers.source.WriteFile("file.bin", data));

    PipedRun run;
    run.copy.Start(ServerProfile(servers.source), "/file.bin", ServerProfile(servers.target),
                   "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QVERIFY2(run.ends == QStringList{"done sized"}, qPrintable(run.log.join('\n')));
    QVERIFY(servers.target.ReadFile("copy.bin") == data);
}

void TestPipedCopyReal::emptyFile_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::addColumn<FtpServerTls>("tls");
    QTest::newRow("vsftpd to pyftpdlib plain")
        << FtpServerKind::Vsftpd << FtpServerKind::Pyftpdlib << FtpServerTls::Off;
    QTest::newRow("proftpd to pure-ftpd tls")
        << FtpServerKind::Proftpd << FtpServerKind::PureFtpd << FtpServerTls::Explicit;
}

// No byte to pipe: the source's data connection ends at once, and the target still gets its
// STOR, an empty file over it and its own end of the data.
void TestPipedCopyReal::emptyFile() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(FtpServerKind, targetKind);
    QFETCH(FtpServerTls, tls);
    ServerPair servers;
    ORVA_REQUIRE_TLS_SERVER(servers.source, sourceKind, "127.0.0.2", tls);
    ORVA_REQUIRE_TLS_SERVER(servers.target, targetKind, "127.0.0.3", tls);
    QVERIFY(servers.source.WriteFile("empty.bin", QByteArray()));
    // An older, longer file of the same name is replaced.
    QVERIFY(servers.target.WriteFile("empty.bin", Noise(5000, 1)));

    PipedRun run;
    run.copy.Start(ServerProfile(servers.source), "/empty.bin", ServerProfile(servers.target),
                   "/empty.bin", 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QVERIFY2(run.ends == QStringList{"done sized"}, qPrintable(run.log.join('\n')));
    bool present = false;
    QCOMPARE(servers.target.ReadFile("empty.bin", &present), QByteArray());
    QVERIFY(present);
    QCOMPARE(run.copy.BytesDone(), qint64(0));
}

void TestPipedCopyReal::serversThatRefuseEachOther_data() {
    QTest::addColumn<bool>("vsftpdSends");
    QTest::newRow("vsftpd to pyftpdlib") << true;
    QTest::newRow("pyftpdlib to vsftpd") << false;
}

// vsftpd and pyftpdlib with their usual bounce protection (a PORT naming another host than
// the client's refused): no direct copy between them, and this way needs none.
void TestPipedCopyReal::serversThatRefuseEachOther() {
    QFETCH(bool, vsftpdSends);
    RealFtpServer vsftpd;
    RealFtpServer pyftpdlib;
    vsftpd.SetRefuseForeignPort(true);
    pyftpdlib.SetRefuseForeignPort(true);
    ORVA_REQUIRE_SERVER(vsftpd, FtpServerKind::Vsftpd, "127.0.0.2");
    ORVA_REQUIRE_SERVER(pyftpdlib, FtpServerKind::Pyftpdlib, "127.0.0.3");
    RealFtpServer& source = vsftpdSends ? vsftpd : pyftpdlib;
    RealFtpServer& target = vsftpdSends ? pyftpdlib : vsftpd;
    const QByteArray data = Noise(kFileBytes, 17);
    QVERIFY(source.WriteFile("file.bin", data));

    PipedRun run;
    run.copy.Start(ServerProfile(source), "/file.bin", ServerProfile(target), "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QVERIFY2(run.ends == QStringList{"done sized"}, qPrintable(run.log.join('\n')));
    QVERIFY(target.ReadFile("copy.bin") == data);
}

void TestPipedCopyReal::certificateOfTheProfile_data() {
    QTest::addColumn<QString>("fingerprint");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another certificate than the one accepted")
        << "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:"
           "CC:DD:EE:FF"
        << "The target server's certificate was refused: Certificate refused: the server's "
           "certificate has changed since it was accepted";
    QTest::newRow("untrusted, none accepted")
        << QString()
        << "The target server's certificate was refused: The server's certificate is not "
           "trusted";
}

// The target's login takes the certificate of its profile and no other: a different one ends
// the copy before any byte, for good.
void TestPipedCopyReal::certificateOfTheProfile() {
    QFETCH(QString, fingerprint);
    QFETCH(QString, reason);
    ServerPair servers;
    ORVA_REQUIRE_TLS_SERVER(servers.source, FtpServerKind::Pyftpdlib, "127.0.0.2",
                            FtpServerTls::Explicit);
    ORVA_REQUIRE_TLS_SERVER(servers.target, FtpServerKind::Vsftpd, "127.0.0.3",
                            FtpServerTls::Explicit);
    QVERIFY(servers.source.WriteFile("file.bin", Noise(10'000, 2)));
    TConnectionProfile target = ServerProfile(servers.target);
    target.Fingerprint = fingerprint;

    PipedRun run;
    run.copy.Start(ServerProfile(servers.source), "/file.bin", target, "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QCOMPARE(run.ends, QStringList{"failed permanent"});
    QVERIFY2(run.endText.startsWith(reason), qPrintable(run.endText));
    bool present = true;
    servers.target.ReadFile("copy.bin", &present);
    QVERIFY(!present);
}

void TestPipedCopyReal::tlsOnOneSide_data() {
    QTest::addColumn<FtpServerKind>("sourceKind");
    QTest::addColumn<FtpServerTls>("sourceTls");
    QTest::addColumn<FtpServerKind>("targetKind");
    QTest::addColumn<FtpServerTls>("targetTls");
    QTest::newRow("plain vsftpd to proftpd on TLS")
        << FtpServerKind::Vsftpd << FtpServerTls::Off << FtpServerKind::Proftpd
        << FtpServerTls::Explicit;
    QTest::newRow("pure-ftpd on TLS to plain pyftpdlib")
        << FtpServerKind::PureFtpd << FtpServerTls::Explicit << FtpServerKind::Pyftpdlib
        << FtpServerTls::Off;
    QTest::newRow("vsftpd on implicit TLS to pure-ftpd on TLS")
        << FtpServerKind::Vsftpd << FtpServerTls::Implicit << FtpServerKind::PureFtpd
        << FtpServerTls::Explicit;
}

// Each data connection is protected as its own site says: a pair where only one site uses TLS
// is no obstacle here, unlike between the servers themselves.
void TestPipedCopyReal::tlsOnOneSide() {
    QFETCH(FtpServerKind, sourceKind);
    QFETCH(FtpServerTls, sourceTls);
    QFETCH(FtpServerKind, targetKind);
    QFETCH(FtpServerTls, targetTls);
    ServerPair servers;
    ORVA_REQUIRE_TLS_SERVER(servers.source, sourceKind, "127.0.0.2", sourceTls);
    ORVA_REQUIRE_TLS_SERVER(servers.target, targetKind, "127.0.0.3", targetTls);
    const QByteArray data = Noise(kFileBytes, 41);
    QVERIFY(servers.source.WriteFile("file.bin", data));

    PipedRun run;
    run.copy.Start(ServerProfile(servers.source), "/file.bin", ServerProfile(servers.target),
                   "/copy.bin", 0);
    QVERIFY2(run.WaitEnd(), qPrintable(run.log.join('\n')));
    QVERIFY2(run.ends == QStringList{"done sized"}, qPrintable(run.log.join('\n')));
    QVERIFY(servers.target.ReadFile("copy.bin") == data);
}

QTEST_GUILESS_MAIN(TestPipedCopyReal)
#include "tst_piped_copy_real.moc"
