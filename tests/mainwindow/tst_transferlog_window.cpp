// The window's copy writes one line per finished file to the transfer log when the preference
// is on, and nothing when it is off: a file and a folder chosen in the left pane, copied between
// two real servers, with a file the sender refuses.

#include "mainwindow/main.h"
#include "panefixture.h"
#include "sites/settings.h"
#include "tests/support/ftpservers.h"
#include "transfers/transfer_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr int kWaitMs = 30000;

QStringList LogLines(const QTemporaryDir& dir) {
    QFile file(dir.filePath(QString::fromLatin1(kTransferLogFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestTransferLogWindow : public QObject {
    Q_OBJECT
private slots:
    void oneLinePerFile_data();
    void oneLinePerFile();
};

void TestTransferLogWindow::oneLinePerFile_data() {
    QTest::addColumn<bool>("logOn");
    QTest::newRow("preference on") << true;
    QTest::newRow("preference off, the default") << false;
}

void TestTransferLogWindow::oneLinePerFile() {
    QFETCH(bool, logOn);
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind::Vsftpd, "127.0.0.241");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Pyftpdlib, "127.0.0.242");
    QVERIFY(from.WriteFile("top.bin", QByteArray(1000, 't')));
    QVERIFY(from.WriteFile("sub/inner.txt", QByteArray(300, 'i')));
    // vsftpd reads as its own account: a mode-000 file is refused ("550 Failed to open file.").
    QVERIFY(from.WriteFile("sub/locked.bin", QByteArray(50, 'l')));
    QCOMPARE(::chmod(QFile::encodeName(from.FilePath("sub/locked.bin")).constData(), 0), 0);

    QTemporaryDir dir;
    {
        QFile ini(dir.filePath("orvafxp.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QByteArray("[_Setup_]\nExistingFiles=0\n") + (logOn ? "TransferLog=1\n" : ""));
    }
    TScriptedPrompt prompt;
    std::unique_ptr<TfrmMain> w = ShowMainWindow(prompt, dir, {1000, 600});
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    PaneSession& local = w->LocalPane();
    PaneSession& remote = w->RemotePane();
    ConnectOnce(prompt, local, TypedLogin(from));
    QVERIFY(WaitPaneIdle(local, kWaitMs));
    ConnectOnce(prompt, remote, TypedLogin(into));
    QVERIFY(WaitPaneIdle(remote, kWaitMs));
    w->ActivatePane(local);
    QVERIFY(SelectByClicks(local, {"top.bin", "sub"}));
    w->popTransferClick();
    QVERIFY(QTest::qWaitFor([&] { return w->WalkRunning(); }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return !w->WalkRunning(); }, kWaitMs));
    QCOMPARE(into.ReadFile("top.bin"), QByteArray(1000, 't'));
    QCOMPARE(into.ReadFile("sub/inner.txt"), QByteArray(300, 'i'));

    const QStringList lines = LogLines(dir);
    if (!logOn) {
        QVERIFY(!QFile::exists(dir.filePath(QString::fromLatin1(kTransferLogFileName))));
        return;
    }
    QCOMPARE(lines.size(), 3);
    // Time, source, target, size, seconds, result, reply; the order the walk takes them.
    const QString fromSite =
        QStringLiteral("%1@%2:%3:").arg(from.User(), from.Address()).arg(from.Port());
    const QString intoSite =
        QStringLiteral("%1@%2:%3:").arg(into.User(), into.Address()).arg(into.Port());
    QStringList shown;
    for (const QString& line : lines) {
        const QStringList f = line.split(u'\t');
        QCOMPARE(f.size(), 7);
        QVERIFY2(QDateTime::fromString(f.at(0), Qt::ISODate).isValid(), qPrintable(f.at(0)));
        QVERIFY2(f.at(4).toDouble() >= 0 && f.at(4).toDouble() < kWaitMs / 1000, qPrintable(line));
        // A copied file's reply is the receiver's last (226, or 213 of the size check).
        const QString reply = f.at(5) == "copied" ? f.at(6).left(1) : f.at(6);
        shown << QStringList{f.at(1), f.at(2), f.at(3), f.at(5), reply}.join(u'|');
    }
    QCOMPARE(shown,
             (QStringList{fromSite + "/top.bin|" + intoSite + "/top.bin|1000|copied|2",
                          fromSite + "/sub/inner.txt|" + intoSite + "/sub/inner.txt|300|copied|2",
                          fromSite + "/sub/locked.bin|" + intoSite +
                              "/sub/locked.bin|50|failed|"
                              "RETR refused by the Local server: 550 Failed "
                              "to open file."}));
}

QTEST_MAIN(TestTransferLogWindow)
#include "tst_transferlog_window.moc"
