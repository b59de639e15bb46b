// The copy's own keys in "_Setup_": their defaults when missing, a round trip through the file,
// values out of range, and that saving the other preferences keeps them.

#include "sites/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTransferOptions : public QObject {
    Q_OBJECT
private slots:
    void defaultsWhenMissing();
    void roundTrip_data();
    void roundTrip();
    void unknownExistingFilesValueIsOverwrite();
};

void TestTransferOptions::defaultsWhenMissing() {
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("orvafxp.ini"));
    TTransferOptions options;
    options.VerifySize = false;
    options.FewerRoundTrips = false;
    options.VerifyHash = true;
    ReadTransferOptions(ini, "_Setup_", options);
    QVERIFY(options.VerifySize);
    QVERIFY(!options.VerifyHash);
    QVERIFY(options.FixPasvAddress);
    QVERIFY(options.FewerRoundTrips);
    QCOMPARE(int(options.ExistingFiles), int(TExistingFiles::Overwrite));
}

void TestTransferOptions::roundTrip_data() {
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("fixPasv");
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("fewer");
    QTest::addColumn<bool>("hash");
    QTest::newRow("all off, resume") << false << false << 3 << false << false;
    QTest::newRow("all on, skip same size") << true << true << 1 << true << true;
    QTest::newRow("skip existing") << true << false << 2 << false << false;
}

// Through the settings files as the preferences dialog saves them.
void TestTransferOptions::roundTrip() {
    QFETCH(bool, verify);
    QFETCH(bool, fixPasv);
    QFETCH(int, existing);
    QFETCH(bool, fewer);
    QFETCH(bool, hash);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    Settings settings;
    settings.TagName = "kept";
    settings.Transfer.VerifySize = verify;
    settings.Transfer.FixPasvAddress = fixPasv;
    settings.Transfer.ExistingFiles = TExistingFiles(existing);
    settings.Transfer.FewerRoundTrips = fewer;
    settings.Transfer.VerifyHash = hash;
    {
        TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
        files.SaveSettings(settings);
    }
    TSettingsFiles again(path, dir.filePath("orvaftp.ini"));
    const Settings& read = again.CurrentSettings();
    QCOMPARE(read.TagName, QString("kept"));
    QCOMPARE(read.Transfer.VerifySize, verify);
    QCOMPARE(read.Transfer.FixPasvAddress, fixPasv);
    QCOMPARE(int(read.Transfer.ExistingFiles), existing);
    QCOMPARE(read.Transfer.FewerRoundTrips, fewer);
    QCOMPARE(read.Transfer.VerifyHash, hash);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("ExistingFiles=" + QByteArray::number(existing)));
    QCOMPARE(text.contains("VerifySize="), !verify);
    QCOMPARE(text.contains("VerifyHash=1"), hash);
    QCOMPARE(text.contains("VerifyHash="), hash);
}

void TestTransferOptions::unknownExistingFilesValueIsOverwrite() {
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("orvafxp.ini"));
    ini.WriteInteger("_Setup_", "ExistingFiles", 7);
    TTransferOptions options;
    ReadTransferOptions(ini, "_Setup_", options);
    QCOMPARE(int(options.ExistingFiles), int(TExistingFiles::Overwrite));
}

QTEST_GUILESS_MAIN(TestTransferOptions)
#include "tst_transfer_options.moc"
