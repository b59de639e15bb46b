// A file the sending server refuses to send (unreadable on its disk, or gone since it was
// listed), with each server program as the receiver: the refusal costs a few seconds at most,
// neither session ends, the receiver's file of that name keeps every byte it had, and the
// files around it are copied, one of them over a file the receiver had.

#include "tests/mainwindow/realwalk.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

namespace {

// The refused file's copy must not cost more than this (the servers' own data-connection
// time-outs are 60 s and more).
constexpr int kRefusalBudgetMs = 5000;
constexpr int kWaitMs = 20000;

} // namespace

class TestTransferRefused : public QObject {
    Q_OBJECT
private slots:
    void refusedBySender_data();
    void refusedBySender();
};

void TestTransferRefused::refusedBySender_data() {
    QTest::addColumn<int>("sender");
    QTest::addColumn<int>("receiver");
    QTest::addColumn<bool>("unreadable"); // false: removed from the sender's disk after listing
    // pyftpdlib runs as root here and reads a mode-000 file: it refuses only a missing one.
    const struct {
        FtpServerKind Sender;
        FtpServerKind Receiver;
        bool Unreadable;
    } kRows[] = {
        {FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib, true},
        {FtpServerKind::Proftpd, FtpServerKind::Vsftpd, true},
        {FtpServerKind::Vsftpd, FtpServerKind::PureFtpd, true},
        {FtpServerKind::PureFtpd, FtpServerKind::Proftpd, true},
        {FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd, false},
        {FtpServerKind::PureFtpd, FtpServerKind::Pyftpdlib, false},
        {FtpServerKind::Proftpd, FtpServerKind::PureFtpd, false},
        {FtpServerKind::Vsftpd, FtpServerKind::Proftpd, false},
    };
    for (const auto& row : kRows) {
        const QByteArray name =
            PairName(row.Sender, row.Receiver) + (row.Unreadable ? ", unreadable" : ", gone");
        QTest::newRow(name.constData()) << int(row.Sender) << int(row.Receiver) << row.Unreadable;
    }
}

void TestTransferRefused::refusedBySender() {
    QFETCH(int, sender);
    QFETCH(int, receiver);
    QFETCH(bool, unreadable);
    RealFtpServer from;
    RealFtpServer into;
    ORVA_REQUIRE_SERVER(from, FtpServerKind(sender), "127.0.0.171");
    ORVA_REQUIRE_SERVER(into, FtpServerKind(receiver), "127.0.0.172");
    const QByteArray a = Noise(4000, 1);
    const QByteArray c = Noise(4000, 3);
    const QByteArray held = Noise(3000, 4); // the receiver's own "b"
    QVERIFY(from.WriteFile("a", a));
    QVERIFY(from.WriteFile("b", Noise(4000, 2)));
    QVERIFY(from.WriteFile("c", c));
    QVERIFY(into.WriteFile("b", held));
    QVERIFY(into.WriteFile("c", Noise(100, 5))); // replaced by the sender's c
    WalkHarness h;
    h.Window.Prefs.Transfer.ExistingFiles = TExistingFiles::Overwrite;
    PointPaneAt(h.Local, from);
    PointPaneAt(h.Remote, into);
    QVERIFY(h.Connect());
    if (unreadable)
        QCOMPARE(::chmod(from.FilePath("b").toLocal8Bit().constData(), 0), 0);
    else
        QVERIFY(QFile::remove(from.FilePath("b")));
    h.Local.Select({"a", "b", "c"});

    QElapsedTimer clock;
    clock.start();
    QVERIFY(h.Walk.StartTransfer(TransferDirection::LocalToRemote));
    QVERIFY2(WaitUntil([&] { return h.Idle(); }, kWaitMs),
             qPrintable(h.Local.Log.join('\n') + '\n' + into.Log().right(2000)));
    const qint64 ms = clock.elapsed();
    qInfo("three files, one refused: %lld ms", ms);
    QVERIFY2(ms < kRefusalBudgetMs, qPrintable(QString::number(ms)));

    QVERIFY(h.Local.Ftp.Connected() && h.Remote.Ftp.Connected());
    QCOMPARE(h.Walk.LastReport().FailedFiles, QStringList({"b"}));
    QVERIFY(h.Walk.LastReport().EndedEarly.isEmpty());
    // The refusal carries the server's own reply, each program's words.
    const QStringList notCopied = h.Local.Log.filter("Not copied: b");
    QCOMPARE(notCopied.size(), 1);
    QVERIFY2(QRegularExpression("^Not copied: b \\(RETR refused by the Local server: 550 .+\\)$")
                 .match(notCopied.at(0))
                 .hasMatch(),
             qPrintable(notCopied.at(0)));
    bool ok = false;
    QVERIFY2(into.ReadFile("b", &ok) == held && ok, "the receiver's own b was changed");
    QVERIFY(into.ReadFile("a", &ok) == a && ok);
    QVERIFY(into.ReadFile("c", &ok) == c && ok);
    QCOMPARE(h.Walk.FilesCopied(), 2);
    QCOMPARE(QDir(into.Root()).entryList(QDir::Files | QDir::Hidden), QStringList({"a", "b", "c"}));
}

QTEST_GUILESS_MAIN(TestTransferRefused)
#include "tst_transfer_refused.moc"
