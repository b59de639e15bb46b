// The Mirror command through the real window: Ctrl+M on the left pane's list plans its folder
// onto the right pane's over the mirror's own sessions (the panes never enter the trees), the
// dialog shows every planned deletion once "Delete what the source lacks" is clicked, OK
// makes the new folder and queues the copies as files and deletes the extra file on the target's
// disk, and the pair's options come back the next time. Without a queue the key says why; a target
// folder gone since it was listed ends the plan with the server's reason.

#include "mainwindow/mirror_command.h"
#include "mainwindow/mirror_queue.h"
#include "panefixture.h"
#include "sites/mirror_options.h"
#include "tests/support/ftpservers.h"
#include "transfers/queue_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000;
const QDateTime kOld(QDate(2024, 1, 1), QTime(10, 0, 0), Qt::UTC);

bool Age(const RealFtpServer& server, const QString& relative, const QDateTime& time) {
    QFile f(server.FilePath(relative));
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class TestMirrorWindow : public QObject, public WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { Close(); }
    void mirrorPlannedConfirmedQueuedAndDeleted();
    void skipTypedInTheDialogPlansAgain();
    void withoutAQueueTheKeySaysWhy();
    void aTargetGoneEndsThePlan();

private:
    void ConnectBoth();
    void MirrorKey() {
        Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        Window->LocalPane().View->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::ControlModifier);
    }

    int FModalsBefore = 0; // the connect dialogs
    RealFtpServer FSource; // the left pane
    RealFtpServer FTarget; // the right pane
};

void TestMirrorWindow::initTestCase() {
    ORVA_REQUIRE_SERVER(FSource, FtpServerKind::Proftpd, "127.0.0.151");
    ORVA_REQUIRE_SERVER(FTarget, FtpServerKind::PureFtpd, "127.0.0.152");
}

void TestMirrorWindow::init() {
    for (RealFtpServer* server : {&FSource, &FTarget})
        for (const char* folder : {"site", "mirror"})
            QDir(server->FilePath(folder)).removeRecursively();
    QVERIFY(FSource.WriteFile("site/a.txt", "same") && Age(FSource, "site/a.txt", kOld));
    QVERIFY(FSource.WriteFile("site/b.txt", "changed"));
    QVERIFY(FSource.WriteFile("site/new/c.txt", "brand new"));
    QVERIFY(FTarget.WriteFile("mirror/a.txt", "same") &&
            Age(FTarget, "mirror/a.txt", kOld.addDays(1)));
    QVERIFY(FTarget.WriteFile("mirror/b.txt", "old one") &&
            Age(FTarget, "mirror/b.txt", kOld.addDays(1)));
    QVERIFY(FTarget.WriteFile("mirror/gone.txt", "only here"));
    QVERIFY(Open({1000, 640}, WindowWait::Active));
}

void TestMirrorWindow::ConnectBoth() {
    ConnectOnce(Prompt, Window->LocalPane(), TypedLogin(FSource));
    QVERIFY(WaitPaneIdle(Window->LocalPane()));
    ConnectOnce(Prompt, Window->RemotePane(), TypedLogin(FTarget));
    QVERIFY(WaitPaneIdle(Window->RemotePane()));
    EnterPath(Window->LocalPane(), "/site");
    QTRY_COMPARE_WITH_TIMEOUT(Window->LocalPane().WalkSide->ListedPath(), QString("/site"),
                              kWaitMs);
    QVERIFY(WaitPaneIdle(Window->LocalPane()));
    EnterPath(Window->RemotePane(), "/mirror");
    QTRY_COMPARE_WITH_TIMEOUT(Window->RemotePane().WalkSide->ListedPath(), QString("/mirror"),
                              kWaitMs);
    QVERIFY(WaitPaneIdle(Window->RemotePane()));
    FModalsBefore = Prompt.ModalCount;
}

void TestMirrorWindow::mirrorPlannedConfirmedQueuedAndDeleted() {
    ConnectBoth();
    TQueueModel model(std::make_unique<TQueueStore>(Dir->filePath("queue.sqlite")));
    TQueueModelSink sink(model);
    Window->SetQueueSink(&sink);

    QStringList before, after;
    QString deletionsNote;
    Prompt.OnModal = [&](QDialog& dialog) {
        dialog.show();
        before = dialog.findChild<QPlainTextEdit*>("txtPlan")->toPlainText().split('\n');
        // On the box itself: the check box is as wide as the dialog, its text is not.
        auto* box = dialog.findChild<QCheckBox*>("chkDeleteExtras");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        after = dialog.findChild<QPlainTextEdit*>("txtPlan")->toPlainText().split('\n');
        deletionsNote = dialog.findChild<QLabel*>("lblDeletions")->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
        return dialog.result();
    };
    MirrorKey();
    QTRY_COMPARE_WITH_TIMEOUT(Prompt.ModalCount - FModalsBefore, 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Window->MirrorJob() == nullptr, kWaitMs);

    QCOMPARE(before, (QStringList{"create folder new", "copy b.txt (newer, 7 B)",
                                  "copy new/c.txt (missing, 9 B)"}));
    QCOMPARE(after, (QStringList{"create folder new", "copy b.txt (newer, 7 B)",
                                 "copy new/c.txt (missing, 9 B)", "delete gone.txt"}));
    QCOMPARE(deletionsNote, QStringLiteral("1 of the target's entries will be deleted."));

    // The new folder made on the target; every copy queued as a file.
    QVERIFY(QFileInfo(FTarget.FilePath("mirror/new")).isDir());
    const TQueueSite source =
        MirrorQueueSite({}, Window->LocalPane().WalkSide->ConnectionProfile());
    QCOMPARE(source.Name,
             QStringLiteral("%1@%2:%3").arg(FSource.User(), FSource.Address()).arg(FSource.Port()));
    QStringList queued;
    for (int row = 0; row < model.rowCount(); ++row) {
        const TQueueItem& item = model.Item(row);
        QCOMPARE(item.Source, source);
        queued << QStringLiteral("%1 -> %2 %3")
                      .arg(item.SourcePath, item.TargetPath)
                      .arg(item.IsFolder ? "folder" : "file");
    }
    QCOMPARE(queued, (QStringList{"/site/b.txt -> /mirror/b.txt file",
                                  "/site/new/c.txt -> /mirror/new/c.txt file"}));
    // The deletion ran; the copies are the queue's, so the target's b.txt is still the old one.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(FTarget.FilePath("mirror/gone.txt")), kWaitMs);
    QCOMPARE(FTarget.ReadFile("mirror/b.txt"), QByteArray("old one"));
    // The panes' own sessions never went into the trees.
    QVERIFY(!Window->PaneLogText(Window->LocalPane()).contains("/site/new"));
    QVERIFY(!Window->PaneLogText(Window->RemotePane()).contains("DELE"));
    QVERIFY(WaitPaneIdle(Window->RemotePane()));

    // The pair's options were kept: the next dialog opens with the deletion on; Cancel does
    // nothing.
    bool deleteChecked = false;
    Prompt.OnModal = [&](QDialog& dialog) {
        deleteChecked = dialog.findChild<QCheckBox*>("chkDeleteExtras")->isChecked();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        return dialog.result();
    };
    QVERIFY(FTarget.WriteFile("mirror/again.txt", "extra"));
    MirrorKey();
    QTRY_COMPARE_WITH_TIMEOUT(Prompt.ModalCount - FModalsBefore, 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Window->MirrorJob() == nullptr, kWaitMs);
    QVERIFY(deleteChecked);
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(QFile::exists(FTarget.FilePath("mirror/again.txt")));
}

// A pattern typed into the skip list takes the new folder out of the plan at once; Cancel then
// queues nothing and keeps nothing for the pair.
void TestMirrorWindow::skipTypedInTheDialogPlansAgain() {
    ConnectBoth();
    TQueueModel model(std::make_unique<TQueueStore>(Dir->filePath("queue.sqlite")));
    TQueueModelSink sink(model);
    Window->SetQueueSink(&sink);
    QStringList plan;
    QString summary;
    Prompt.OnModal = [&](QDialog& dialog) {
        dialog.show();
        auto* skip = dialog.findChild<QPlainTextEdit*>("txtSkipList");
        skip->setFocus();
        QTest::keyClicks(skip, "ne?");
        plan = dialog.findChild<QPlainTextEdit*>("txtPlan")->toPlainText().split('\n');
        summary = dialog.findChild<QLabel*>("lblSummary")->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
        return dialog.result();
    };
    MirrorKey();
    QTRY_COMPARE_WITH_TIMEOUT(Prompt.ModalCount - FModalsBefore, 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Window->MirrorJob() == nullptr, kWaitMs);
    QCOMPARE(plan, QStringList{"copy b.txt (newer, 7 B)"});
    QCOMPARE(summary, QStringLiteral("0 folders to create, 1 file to copy (7 B: 0 missing, 1 "
                                     "newer, 0 different), 1 entry only on the target kept, 1 "
                                     "up to date, 2 skipped"));
    QCOMPARE(model.rowCount(), 0);
    const TIniFile ini(Dir->filePath("orvafxp.ini"));
    QCOMPARE(ReadMirrorOptions(ini, MirrorQueueSite({}, Window->LocalPane().Profile).Name,
                               MirrorQueueSite({}, Window->RemotePane().Profile).Name),
             TMirrorOptions{});
    QVERIFY(QFile::exists(FTarget.FilePath("mirror/gone.txt")));
}

void TestMirrorWindow::withoutAQueueTheKeySaysWhy() {
    // As a window whose queue file could not be opened: nothing takes the mirror's copies.
    Window->SetQueueSink(nullptr);
    ConnectBoth();
    MirrorKey();
    QCOMPARE(Window->WindowStatus()->currentMessage(),
             QStringLiteral("The transfer queue is not open"));
    QCOMPARE(Prompt.ModalCount - FModalsBefore, 0);
    QVERIFY(!Window->findChild<QAction*>("mnuMirror")->isEnabled());
}

void TestMirrorWindow::aTargetGoneEndsThePlan() {
    ConnectBoth();
    TQueueModel model(std::make_unique<TQueueStore>(Dir->filePath("queue.sqlite")));
    TQueueModelSink sink(model);
    Window->SetQueueSink(&sink);
    QVERIFY(QDir(FTarget.FilePath("mirror")).removeRecursively());
    MirrorKey();
    QTRY_COMPARE_WITH_TIMEOUT(Prompt.Messages.size(), 1, kWaitMs);
    QVERIFY2(Prompt.Messages.first().startsWith("The mirror could not be planned.\nThe target's "
                                                "tree: Cannot enter /mirror"),
             qPrintable(Prompt.Messages.first()));
    QCOMPARE(Prompt.ModalCount - FModalsBefore, 0);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(Window->MirrorJob() == nullptr);
}

QTEST_MAIN(TestMirrorWindow)
#include "tst_mirror_window.moc"
