// The window's Stop command against two real server programs: Escape in either list, the
// status bar's button and the menu item each end a copy in the middle of a large file, the
// panes back in their folders, listed and idle, the stop's summary in the sending pane's status
// bar until its next action; the button is there only while a copy runs. Escape pressed at
// varied moments of a copy of many small files: the stop summary says what the receiver holds.
// A server whose reply trickles: Stop drops its session after the bound.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/deletewalk.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "scriptedprompt.h"
#include "sites/settings.h"
#include "tests/support/ftpservers.h"
#include "tests/support/tcprelay.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

constexpr int kWaitMs = 20000;
constexpr int kStopBoundMs = 2000;
constexpr qint64 kBigFile = 200LL * 1024 * 1024;
constexpr qint64 kThrottle = 16LL * 1024 * 1024;

enum class StopBy { LocalEscape, RemoteEscape, Button, MenuItem };

bool Idle(const PaneSession& pane) {
    return pane.Activity == paIdle && pane.StatusPanel0->Text() == "Idle";
}

// Back in its folder and listed after a stop, with `status` in sight.
bool BackAfterStop(const PaneSession& pane, const QString& status) {
    const QString log = pane.LogBuffer->Text();
    const qsizetype stop = log.indexOf("Transfer stopped");
    return pane.Activity == paIdle && !pane.FtpClient->Busy() &&
           pane.StatusPanel0->Text() == status && stop >= 0 &&
           log.indexOf("\nLIST -al\n", stop) >= 0 &&
           log.indexOf("\n226", log.indexOf("\nLIST -al\n", stop)) >= 0;
}

qint64 SizeOnDisk(const RealFtpServer& server, const QString& relative) {
    const QFileInfo info(server.FilePath(relative));
    return info.exists() ? info.size() : -1;
}

} // namespace

class TestTransferStopWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopEndsTheCopy_data();
    void stopEndsTheCopy();
    void escapeEndsADelete();
    void summaryMatchesTheReceiver_data();
    void summaryMatchesTheReceiver();
    void escapeEndsAWalkWhoseReplyTrickles();

private:
    void ConnectPane(TScriptedPrompt& prompt, PaneSession& pane, const RealFtpServer& server);

    RealFtpServer From; // Local pane: pure-ftpd, throttled
    RealFtpServer Into; // Remote pane: proftpd
};

void TestTransferStopWindow::initTestCase() {
    From.SetRateLimit(kThrottle);
    ORVA_REQUIRE_SERVER(From, FtpServerKind::PureFtpd, "127.0.0.151");
    ORVA_REQUIRE_SERVER(Into, FtpServerKind::Proftpd, "127.0.0.152");
    QVERIFY(From.WriteFile("big.bin", QByteArray(kBigFile, 'b')));
}

void TestTransferStopWindow::cleanupTestCase() {
    From.Stop();
    Into.Stop();
}

void TestTransferStopWindow::ConnectPane(TScriptedPrompt& prompt, PaneSession& pane,
                                         const RealFtpServer& server) {
    prompt.OnModal = [&server](QDialog& dialog) {
        dialog.show();
        dialog.findChild<QComboBox*>("txtServer")->setEditText(server.Address());
        dialog.findChild<QLineEdit*>("txtUsername")->setText(server.User());
        dialog.findChild<QLineEdit*>("txtPassword")->setText(server.Password());
        dialog.findChild<QLineEdit*>("txtPort")->setText(QString::number(server.Port()));
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnConnect"), Qt::LeftButton);
        return dialog.result();
    };
    QTest::mouseClick(pane.ConnectButton, Qt::LeftButton);
}

void TestTransferStopWindow::stopEndsTheCopy_data() {
    QTest::addColumn<int>("by");
    QTest::newRow("Escape in the Local list") << int(StopBy::LocalEscape);
    QTest::newRow("Escape in the Remote list") << int(StopBy::RemoteEscape);
    QTest::newRow("the status bar's button") << int(StopBy::Button);
    QTest::newRow("the menu item") << int(StopBy::MenuItem);
}

void TestTransferStopWindow::stopEndsTheCopy() {
    QFETCH(int, by);
    QFile::remove(Into.FilePath("big.bin")); // the row before left its cut copy
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TfrmMain w(&prompt, dir.filePath("orvafxp.ini"), dir.filePath("orvaftp.ini"));
    // Stop here ends the walk over the panes' own sessions; the queue's Stop has its own test.
    w.SettingsFiles().CurrentSettings().Transfer.PaneConnections = true;
    // The way back is checked as the PORT listing's "LIST -al".
    w.SettingsFiles().CurrentSettings().ActiveListings = true;
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaneSession& local = w.LocalPane();
    PaneSession& remote = w.RemotePane();
    ConnectPane(prompt, local, From);
    QVERIFY(QTest::qWaitFor([&] { return Idle(local); }, kWaitMs));
    ConnectPane(prompt, remote, Into);
    QVERIFY(QTest::qWaitFor([&] { return Idle(remote); }, kWaitMs));
    QVERIFY(!w.StopButton()->isVisible());
    QVERIFY(!w.StopAction()->isEnabled());

    w.ActivatePane(local);
    local.View->SetSelected(0, true);
    QCOMPARE(local.View->SelectedCaptions(), QStringList({"big.bin"}));
    w.popTransferClick();
    QVERIFY(QTest::qWaitFor([&] { return SizeOnDisk(Into, "big.bin") > 0; }, kWaitMs));
    QVERIFY(w.StopButton()->isVisible());
    QVERIFY(w.StopAction()->isEnabled());

    QElapsedTimer timer;
    timer.start();
    switch (StopBy(by)) {
    case StopBy::LocalEscape:
    case StopBy::RemoteEscape: {
        QWidget* list = (StopBy(by) == StopBy::LocalEscape ? local : remote).View->DetailsView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Escape);
        break;
    }
    case StopBy::Button:
        QTest::mouseClick(w.StopButton(), Qt::LeftButton);
        break;
    case StopBy::MenuItem:
        w.StopAction()->trigger();
        break;
    }
    // The summary stays in the sending pane's status bar through the listing of the way back.
    const QString summary = "Transfer stopped: 0 files copied; 0 files and 0 folders not "
                            "started; cut short: big.bin";
    QVERIFY2(QTest::qWaitFor(
                 [&] { return BackAfterStop(local, summary) && Idle(remote) && !w.WalkRunning(); },
                 kWaitMs),
             qPrintable(local.StatusPanel0->Text()));
    const qint64 ms = timer.elapsed();
    QVERIFY2(ms < kStopBoundMs, qPrintable(QString::number(ms)));
    QVERIFY(SizeOnDisk(Into, "big.bin") < kBigFile);
    QVERIFY(!w.StopButton()->isVisible());
    QVERIFY(!w.StopAction()->isEnabled());
    QCOMPARE(w.windowTitle(), QString("OrvaFXP"));
    const QString log = local.LogBuffer->Text();
    QVERIFY2(log.contains("Transfer stopped: 0 files copied; 0 files and 0 folders not started; "
                          "cut short: big.bin"),
             qPrintable(log));
    QVERIFY2(remote.LogBuffer->Text().contains("ABOR"), qPrintable(remote.LogBuffer->Text()));
    QCOMPARE(local.PathCombo->currentText(), QString("/"));
    QCOMPARE(remote.PathCombo->currentText(), QString("/"));
    QVERIFY(w.Ftp1().Connected() && w.Ftp2().Connected());
    // Until the pane's next action: a refresh asked for.
    QCOMPARE(local.StatusPanel0->Text(), summary);
    w.ActivatePane(local);
    w.findChild<QAction*>("popRefresh")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return Idle(local); }, kWaitMs));
}

// Escape during the delete of a large folder: the DELE under way finishes, nothing more is
// deleted, the pane goes back to its folder, listed and idle, and the log says how far it got.
void TestTransferStopWindow::escapeEndsADelete() {
    constexpr int kFiles = 800;
    for (int i = 0; i < kFiles; ++i)
        QVERIFY(From.WriteFile(QStringLiteral("del/f%1").arg(i, 4, 10, QChar('0')), "x"));
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TfrmMain w(&prompt, dir.filePath("orvafxp.ini"), dir.filePath("orvaftp.ini"));
    // Stop here ends the walk over the panes' own sessions; the queue's Stop has its own test.
    w.SettingsFiles().CurrentSettings().Transfer.PaneConnections = true;
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaneSession& local = w.LocalPane();
    ConnectPane(prompt, local, From);
    QVERIFY(QTest::qWaitFor([&] { return Idle(local); }, kWaitMs));
    w.SettingsFiles().CurrentSettings().ConfirmDelete = false;
    w.EnableRecursiveDelete();
    prompt.Messages.clear(); // "Recursive Delete Enabled"
    w.ActivatePane(local);
    for (int i = 0; i < local.View->ItemCount(); ++i)
        local.View->SetSelected(i, local.View->ItemCaption(i) == "del");
    QCOMPARE(local.View->SelectedCaptions(), QStringList({"del"}));
    w.popDeleteClick();
    auto left = [&] { return int(QDir(From.FilePath("del")).entryList(QDir::Files).size()); };
    QVERIFY(QTest::qWaitFor([&] { return left() < kFiles - 20; }, kWaitMs));
    QVERIFY(w.StopButton()->isVisible());

    QElapsedTimer timer;
    timer.start();
    QWidget* list = local.View->DetailsView();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return Idle(local) && !w.DeleteWalk().Running(); }, kWaitMs));
    QVERIFY2(timer.elapsed() < kStopBoundMs, qPrintable(QString::number(timer.elapsed())));
    const int remaining = left();
    QVERIFY2(remaining > 0 && remaining < kFiles, qPrintable(QString::number(remaining)));
    QVERIFY(QFileInfo::exists(From.FilePath("del")));
    const QString log = local.LogBuffer->Text();
    QVERIFY2(log.contains(QStringLiteral("Delete stopped: %1 removed; %2 not deleted")
                              .arg(kFiles - remaining)
                              .arg(remaining + 1)), // the files left and their folder
             qPrintable(log.right(400)));
    QCOMPARE(local.PathCombo->currentText(), QString("/"));
    QVERIFY(!w.StopButton()->isVisible());
    QVERIFY2(prompt.Messages.isEmpty(), qPrintable(prompt.Messages.join('|')));
}

// The command (sent by the pane's engine) or reply (received) at whose `nth` occurrence Escape
// is pressed in the Local list.
void TestTransferStopWindow::summaryMatchesTheReceiver_data() {
    QTest::addColumn<bool>("onReceiver");
    QTest::addColumn<int>("info"); // fiSent or fiReceived
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("nth");
    QTest::newRow("the receiver's PASV") << true << int(fiSent) << "PASV" << 3;
    QTest::newRow("the sender's PORT") << false << int(fiSent) << "PORT 127,0,0,152" << 8;
    QTest::newRow("the receiver's STOR") << true << int(fiSent) << "STOR" << 12;
    QTest::newRow("the sender's RETR") << false << int(fiSent) << "RETR" << 17;
    QTest::newRow("the receiver's 150") << true << int(fiReceived) << "150" << 22;
    QTest::newRow("the receiver's 226") << true << int(fiReceived) << "226" << 27;
    QTest::newRow("the sender's 226") << false << int(fiReceived) << "226" << 33;
    QTest::newRow("the receiver's SIZE") << true << int(fiSent) << "SIZE" << 38;
}

void TestTransferStopWindow::summaryMatchesTheReceiver() {
    QFETCH(bool, onReceiver);
    QFETCH(int, info);
    QFETCH(QString, text);
    QFETCH(int, nth);
    // Large enough that the sender's throttle keeps each in flight for a few milliseconds.
    constexpr int kFiles = 60;
    constexpr qint64 kSize = 192 * 1024;
    const QString folder = "many";
    static bool written = false;
    if (!written) {
        for (int i = 0; i < kFiles; ++i)
            QVERIFY(From.WriteFile(QStringLiteral("%1/f%2").arg(folder).arg(i, 3, 10, QChar('0')),
                                   QByteArray(kSize, char('a' + i % 26))));
        written = true;
    }
    QDir(Into.FilePath(folder)).removeRecursively();
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TfrmMain w(&prompt, dir.filePath("orvafxp.ini"), dir.filePath("orvaftp.ini"));
    // Stop here ends the walk over the panes' own sessions; the queue's Stop has its own test.
    w.SettingsFiles().CurrentSettings().Transfer.PaneConnections = true;
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaneSession& local = w.LocalPane();
    PaneSession& remote = w.RemotePane();
    ConnectPane(prompt, local, From);
    QVERIFY(QTest::qWaitFor([&] { return Idle(local); }, kWaitMs));
    ConnectPane(prompt, remote, Into);
    QVERIFY(QTest::qWaitFor([&] { return Idle(remote); }, kWaitMs));

    // A person pressing Escape in the list that has the focus, right after that moment.
    QWidget* list = local.View->DetailsView();
    int seen = 0;
    bool pressed = false;
    TFtp& watched = onReceiver ? w.Ftp2() : w.Ftp1();
    const TFtpInfoEvent before = watched.OnFtpInfo;
    watched.OnFtpInfo = [&](QObject* s, FtpInfo i, const QString& t) {
        before(s, i, t);
        if (int(i) == info && (t.startsWith(text) || t.contains('\n' + text)) && ++seen == nth)
            QTimer::singleShot(0, list, [&] {
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Escape);
                pressed = true;
            });
    };
    w.ActivatePane(local);
    for (int i = 0; i < local.View->ItemCount(); ++i)
        local.View->SetSelected(i, local.View->ItemCaption(i) == folder);
    w.popTransferClick();
    QVERIFY(QTest::qWaitFor([&] { return pressed; }, kWaitMs));
    // The sending pane keeps the stop's summary in sight, the other says Idle.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return local.Activity == paIdle && !w.Ftp1().Busy() && Idle(remote) && !w.WalkRunning();
        },
        kWaitMs));
    watched.OnFtpInfo = before;

    const QString log = local.LogBuffer->Text();
    static const QRegularExpression kSummary(
        "Transfer stopped: (\\d+) files? copied; (\\d+) files? and (\\d+) folders? not "
        "started(?:; cut short: (\\S+))?\n");
    const QRegularExpressionMatch m = kSummary.match(log);
    QVERIFY2(m.hasMatch(), qPrintable(log.right(1500)));
    QCOMPARE(local.StatusPanel0->Text() + '\n', m.captured(0));
    const int copied = m.captured(1).toInt();
    const int left = m.captured(2).toInt();
    const QString cut = m.captured(4);
    QCOMPARE(m.captured(3).toInt(), 0);
    QCOMPARE(copied + left + (cut.isEmpty() ? 0 : 1), kFiles);
    int whole = 0;
    QStringList partial;
    for (const QFileInfo& file : QDir(Into.FilePath(folder)).entryInfoList(QDir::Files)) {
        if (file.size() == kSize && Into.ReadFile(folder + "/" + file.fileName()) ==
                                        From.ReadFile(folder + "/" + file.fileName()))
            ++whole;
        else
            partial << file.fileName();
    }
    qInfo("%s: %d copied, %d left, cut short \"%s\"", qPrintable(text), copied, left,
          qPrintable(cut));
    QCOMPARE(whole, copied);
    // Only the file cut short may be there in part.
    QVERIFY2(partial.isEmpty() || partial == QStringList{cut}, qPrintable(partial.join(',')));
    QVERIFY(w.Ftp1().Connected() && w.Ftp2().Connected());
}

// The Remote pane reaches proftpd through a relay that, from TYPE I on, hands the server's bytes
// on one every 100 ms. Escape while that reply trickles: after the stop bound the Remote
// session is dropped, its log says why, its pane shows not connected and can connect again;
// the Local pane is back in its folder and idle.
void TestTransferStopWindow::escapeEndsAWalkWhoseReplyTrickles() {
    constexpr int kBoundMs = 800;
    RealFtpServer slow;
    ORVA_REQUIRE_SERVER(slow, FtpServerKind::Proftpd, "127.0.0.153");
    TcpRelay relay(slow.Address(), slow.Address(), slow.Port());
    QVERIFY(relay.Listening());
    relay.TrickleAfter("TYPE I", 100);
    QVERIFY(From.WriteFile("small.bin", "small"));
    QTemporaryDir dir;
    TScriptedPrompt prompt;
    TfrmMain w(&prompt, dir.filePath("orvafxp.ini"), dir.filePath("orvaftp.ini"));
    // Stop here ends the walk over the panes' own sessions; the queue's Stop has its own test.
    w.SettingsFiles().CurrentSettings().Transfer.PaneConnections = true;
    w.Transfer().SetStopBoundMs(kBoundMs);
    w.resize(1000, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PaneSession& local = w.LocalPane();
    PaneSession& remote = w.RemotePane();
    ConnectPane(prompt, local, From);
    QVERIFY(QTest::qWaitFor([&] { return Idle(local); }, kWaitMs));
    prompt.OnModal = [&](QDialog& dialog) {
        dialog.show();
        dialog.findChild<QComboBox*>("txtServer")->setEditText(slow.Address());
        dialog.findChild<QLineEdit*>("txtUsername")->setText(slow.User());
        dialog.findChild<QLineEdit*>("txtPassword")->setText(slow.Password());
        dialog.findChild<QLineEdit*>("txtPort")->setText(QString::number(relay.Port()));
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnConnect"), Qt::LeftButton);
        return dialog.result();
    };
    QTest::mouseClick(remote.ConnectButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Idle(remote); }, kWaitMs));

    w.ActivatePane(local);
    for (int i = 0; i < local.View->ItemCount(); ++i)
        local.View->SetSelected(i, local.View->ItemCaption(i) == "small.bin");
    w.popTransferClick();
    QVERIFY(QTest::qWaitFor([&] { return remote.LogBuffer->Text().contains("TYPE I"); }, kWaitMs));
    QElapsedTimer timer;
    timer.start();
    QWidget* list = local.View->DetailsView();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return local.Activity == paIdle && !w.Ftp1().Busy() &&
                   remote.Activity == paNotConnected && !w.WalkRunning();
        },
        kWaitMs));
    qInfo("walk ended %lld ms after Escape", timer.elapsed());
    QVERIFY2(timer.elapsed() < kBoundMs + 1500, qPrintable(QString::number(timer.elapsed())));
    const QString log = remote.LogBuffer->Text();
    QVERIFY2(log.contains("Stop: no reply from the Remote server within 0.8 s; its session is "
                          "ended"),
             qPrintable(log.right(800)));
    QVERIFY(!w.Ftp2().Connected());
    QCOMPARE(remote.StatusPanel0->Text(), PaneStatusText(psNotConnected).value_or("?"));
    QVERIFY(remote.ConnectButton->isEnabled());
    QVERIFY(w.Ftp1().Connected());
    QCOMPARE(local.PathCombo->currentText(), QString("/"));
    QVERIFY(local.LogBuffer->Text().contains(
        "Transfer stopped: 0 files copied; 1 file and 0 folders not started"));
}

QTEST_MAIN(TestTransferStopWindow)
#include "tst_transfer_stop_window.moc"
