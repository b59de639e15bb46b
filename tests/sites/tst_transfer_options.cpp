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
    void storedExistingFilesKeepsItsMeaning_data();
    void storedExistingFilesKeepsItsMeaning();
};

void TestTransferOptions::defaultsWhenMissing() {
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("orvafxp.ini"));
    TTransferOptions options;
    options.VerifySize = false;
    options.FewerRoundTrips = false;
    options.VerifyHash = true;
    options.WriteLog = true;
    ReadTransferOptions(ini, "_Setup_", options);
    QVERIFY(options.VerifySize);
    QVERIFY(!options.VerifyHash);
    QVERIFY(!options.WriteLog);
    QVERIFY(options.FixPasvAddress);
    QVERIFY(options.FewerRoundTrips);
    QCOMPARE(int(options.ExistingFiles), int(TExistingFiles::Ask));
}

void TestTransferOptions::roundTrip_data() {
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("fixPasv");
    QTest::addColumn<int>("existing");
    QTest::addColumn<bool>("fewer");
    QTest::addColumn<bool>("hash");
    QTest::addColumn<bool>("log");
    QTest::newRow("all off, resume") << false << false << 3 << false << false << false;
    QTest::newRow("all on, skip same size") << true << true << 1 << true << true << true;
    QTest::newRow("skip existing") << true << false << 2 << false << false << true;
    QTest::newRow("overwrite, no longer the default")
        << true << true << 0 << true << false << false;
    QTest::newRow("ask, the default") << true << true << 4 << true << false << false;
}

// Through the settings files as the preferences dialog saves them.
void TestTransferOptions::roundTrip() {
    QFETCH(bool, verify);
    QFETCH(bool, fixPasv);
    QFETCH(int, existing);
    QFETCH(bool, fewer);
    QFETCH(bool, hash);
    QFETCH(bool, log);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    // The sibling client's site list, in use, is left byte for byte.
    const QByteArray siblingList = "[Servers]\r\nOne=10.0.0.1\r\n";
    {
        QFile sibling(dir.filePath("orvaftp.ini"));
        QVERIFY(sibling.open(QIODevice::WriteOnly));
        sibling.write(siblingList);
    }
    Settings settings;
    settings.TagName = "kept";
    settings.UseList = true;
    settings.Transfer.VerifySize = verify;
    settings.Transfer.FixPasvAddress = fixPasv;
    settings.Transfer.ExistingFiles = TExistingFiles(existing);
    settings.Transfer.FewerRoundTrips = fewer;
    settings.Transfer.VerifyHash = hash;
    settings.Transfer.WriteLog = log;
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
    QCOMPARE(read.Transfer.WriteLog, log);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const bool isDefault = existing == int(TTransferOptions().ExistingFiles);
    QCOMPARE(text.contains("ExistingFiles=" + QByteArray::number(existing)), !isDefault);
    QCOMPARE(text.contains("ExistingFiles="), !isDefault);
    QCOMPARE(text.contains("VerifySize="), !verify);
    QCOMPARE(text.contains("VerifyHash=1"), hash);
    QCOMPARE(text.contains("VerifyHash="), hash);
    // Off, the default, is not written.
    QCOMPARE(text.contains("TransferLog=1"), log);
    QCOMPARE(text.contains("TransferLog="), log);
    QFile sibling(dir.filePath("orvaftp.ini"));
    QVERIFY(sibling.open(QIODevice::ReadOnly));
    QCOMPARE(sibling.readAll(), siblingList);
}

// A value written before "Ask" existed means what it meant; only a missing key, which is what
// the old default (Overwrite) left, and a value this version does not know, ask.
void TestTransferOptions::storedExistingFilesKeepsItsMeaning_data() {
    QTest::addColumn<QString>("stored"); // empty: no key
    QTest::addColumn<int>("expected");
    QTest::newRow("no key") << QString() << int(TExistingFiles::Ask);
    QTest::newRow("0 overwrite") << "0" << int(TExistingFiles::Overwrite);
    QTest::newRow("1 skip same size") << "1" << int(TExistingFiles::SkipSameSize);
    QTest::newRow("2 skip existing") << "2" << int(TExistingFiles::SkipExisting);
    QTest::newRow("3 resume shorter") << "3" << int(TExistingFiles::ResumeShorter);
    QTest::newRow("4 ask") << "4" << int(TExistingFiles::Ask);
    QTest::newRow("7 unknown") << "7" << int(TExistingFiles::Ask);
    QTest::newRow("-1 unknown") << "-1" << int(TExistingFiles::Ask);
    QTest::newRow("not a number") << "yes" << int(TExistingFiles::Ask);
}

void TestTransferOptions::storedExistingFilesKeepsItsMeaning() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("orvafxp.ini");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[_Setup_]\nVerifySize=1\n");
        if (!stored.isEmpty())
            file.write("ExistingFiles=" + stored.toLatin1() + "\n");
    }
    TSettingsFiles files(path, dir.filePath("orvaftp.ini"));
    QCOMPARE(int(files.CurrentSettings().Transfer.ExistingFiles), expected);
}

QTEST_GUILESS_MAIN(TestTransferOptions)
#include "tst_transfer_options.moc"
