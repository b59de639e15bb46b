// The transfer queue through the window, offscreen, between real FTP servers of different
// programs on their own loopback addresses: Transfer, a drop (on the list and on a folder row)
// and a double-click queue the selection with whole paths and start it; the copies run over
// the queue's own logins while both panes list; a delete of a folder a waiting item reads is
// refused; a site that takes one login, or the preference, copies over the panes as before.
// Every copy is checked byte for byte on the receiving server's disk.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "mainwindow/queue_runner.h"
#include "mainwindow/queue_sites.h"
#include "mainwindow/queuepane.h"
#include "panefixture.h"
#include "tests/support/ftpservers.h"
#include "tests/support/testfiles.h"
#include "transfers/queue_model.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

namespace {

constexpr int kWaitMs = 60000;

// One line per item: "folder|file source path -> target path size state".
QStringList Described(const TQueueModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const TQueueItem& item = model.Item(row);
        rows << QStringLiteral("%1 %2:%3 -> %4:%5 %6 %7")
                    .arg(item.IsFolder ? "folder" : "file", item.Source.Name, item.SourcePath,
                         item.Target.Name, item.TargetPath)
                    .arg(item.Size)
                    .arg(QueueStateName(item.State));
    }
    return rows;
}

QString TypedName(const RealFtpServer& server) {
    TConnectionProfile profile;
    profile.Host = server.Address();
    profile.Port = server.Port();
    profile.User = server.User();
    return TypedLoginName(profile);
}

} // namespace

class TestQueueWindowReal : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void selectionQueued_data();
    void selectionQueued();
    void folderTreeWhileBothPanesList_data();
    void folderTreeWhileBothPanesList();
    void deleteOfAFolderAQueuedItemReads();
    void copiesOverThePanesWhenAsked_data();
    void copiesOverThePanesWhenAsked();
    void pauseStopAndStartAgain();
    void existingFileAskedForAllInThisQueue();

private:
    void Connect(PaneSession& pane, const PaneLogin& login);
    bool WaitSettled(PaneSession& pane);
    void GoTo(PaneSession& pane, const QString& path);
    // Until the queue runs no more and every item has finished.
    bool WaitQueueDone();
    QPoint ItemCentre(PaneSession& pane, const QString& caption);
    // The source's selection dragged onto the other list at `at` (its viewport's coordinates).
    void DropOnOther(PaneSession& source, QPoint at);

    RealFtpServer Vs; // Local pane: vsftpd on 127.0.0.231
    RealFtpServer Py; // Remote pane: pyftpdlib on 127.0.0.232
    QStringList Titles;
};

void TestQueueWindowReal::initTestCase() {
    ORVA_REQUIRE_SERVER(Vs, FtpServerKind::Vsftpd, "127.0.0.231");
    ORVA_REQUIRE_SERVER(Py, FtpServerKind::Pyftpdlib, "127.0.0.232");
}

void TestQueueWindowReal::init() {
    QVERIFY(Open({1100, 750}, WindowWait::Active));
    Window->SettingsFiles().CurrentSettings().Transfer.PaneConnections = false;
    // Passive listings, as the program has them by default.
    Window->SettingsFiles().CurrentSettings().ActiveListings = false;
    Titles.clear();
    connect(Window.get(), &QWidget::windowTitleChanged, this,
            [this](const QString& title) { Titles.append(title); });
}

void TestQueueWindowReal::cleanup() {
    // A queue still copying is let finish before its window goes.
    if (Window)
        QVERIFY(QTest::qWaitFor([&] { return !Window->QueueRunning(); }, kWaitMs));
    Close();
}

void TestQueueWindowReal::cleanupTestCase() {
    Vs.Stop();
    Py.Stop();
}

void TestQueueWindowReal::Connect(PaneSession& pane, const PaneLogin& login) {
    ConnectOnce(Prompt, pane, login);
    QVERIFY(WaitSettled(pane));
}

bool TestQueueWindowReal::WaitSettled(PaneSession& pane) {
    const bool settled = QTest::qWaitFor(
        [&] {
            return pane.Activity == paIdle && pane.StatusPanel0->Text() == "Idle" &&
                   !pane.FtpClient->Busy();
        },
        kWaitMs);
    if (!settled)
        qWarning("%s pane activity %d status '%s', log:\n%s", pane.IsLocal ? "Local" : "Remote",
                 int(pane.Activity), qPrintable(pane.StatusPanel0->Text()),
                 qPrintable(pane.LogBuffer->Text().right(1500)));
    return settled;
}

void TestQueueWindowReal::GoTo(PaneSession& pane, const QString& path) {
    EnterPath(pane, path);
    QVERIFY(WaitSettled(pane));
    QCOMPARE(pane.PathCombo->currentText(), path);
}

bool TestQueueWindowReal::WaitQueueDone() {
    const TQueueModel* model = Window->QueueModel();
    const bool done = QTest::qWaitFor(
        [&] {
            if (Window->QueueRunning())
                return false;
            for (int row = 0; row < model->rowCount(); ++row)
                if (!IsFinishedState(model->Item(row).State))
                    return false;
            return true;
        },
        kWaitMs);
    if (!done)
        qWarning("queue not done:\n%s\nlog:\n%s", qPrintable(Described(*model).join('\n')),
                 qPrintable(Window->LocalPane().LogBuffer->Text().right(3000)));
    return done;
}

QPoint TestQueueWindowReal::ItemCentre(PaneSession& pane, const QString& caption) {
    const int row = int(ListCaptions(*pane.View).indexOf(caption));
    return row < 0 ? QPoint(-1, -1) : RowCentre(pane, row);
}

void TestQueueWindowReal::DropOnOther(PaneSession& source, QPoint at) {
    QWidget* viewport = source.Other->View->DetailsView()->viewport();
    QMimeData mime;
    mime.setData(OrvaEntriesMimeType, QByteArray::number(source.View->Tag()));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
}

void TestQueueWindowReal::selectionQueued_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("into"); // where the copies land, under the target's folder
    QTest::addColumn<QString>("tag");  // the row's own folders
    QTest::newRow("Transfer in the menu") << "menu"
                                          << ""
                                          << "m";
    QTest::newRow("a drop on the list") << "drop"
                                        << ""
                                        << "d";
    QTest::newRow("a drop on a folder row") << "drop on In"
                                            << "In/"
                                            << "f";
    QTest::newRow("a double-click on a file") << "double-click"
                                              << ""
                                              << "c";
}

// One item per selected entry, whole paths, the panes' typed logins as the sites; queued at
// once, then copied over the queue's own logins while the panes stay idle.
void TestQueueWindowReal::selectionQueued() {
    QFETCH(QString, how);
    QFETCH(QString, into);
    QFETCH(QString, tag);
    const QString src = "qsrc" + tag;
    const QString dst = "qdst" + tag;
    const QByteArray one = Noise(70000, 71);
    const QByteArray two = Noise(33, 72);
    QVERIFY(Vs.WriteFile(src + "/one", one));
    QVERIFY(Vs.WriteFile(src + "/D/two", two));
    QVERIFY(Py.MakeDir(dst + "/In"));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    Connect(local, TypedLogin(Vs));
    Connect(remote, TypedLogin(Py));
    GoTo(local, "/" + src);
    GoTo(remote, "/" + dst);
    const bool doubleClick = how == "double-click";
    if (doubleClick) {
        QWidget* viewport = local.View->DetailsView()->viewport();
        const QPoint at = ItemCentre(local, "one");
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    } else {
        QVERIFY(SelectByClicks(local, {"D", "one"}));
        if (how == "menu")
            QVERIFY(ChooseCommand(local, "popTransfer"));
        else
            DropOnOther(local, how == "drop" ? QPoint(20, RowCentre(remote, 0).y() + 200)
                                             : ItemCentre(remote, "In"));
    }
    const QString vs = TypedName(Vs);
    const QString py = TypedName(Py);
    const QString target = "/" + dst + "/" + into;
    QStringList expected;
    if (!doubleClick)
        expected << QStringLiteral("folder %1:/%2/D -> %3:%4D -1 waiting").arg(vs, src, py, target);
    expected
        << QStringLiteral("file %1:/%2/one -> %3:%4one 70000 waiting").arg(vs, src, py, target);
    QCOMPARE(Described(*Window->QueueModel()), expected);
    QVERIFY(Window->QueuePane()->isVisible());
    // Queued, not walked: the panes' own sessions are free at once.
    QCOMPARE(local.Activity, paIdle);
    QVERIFY(!Window->WalkRunning());
    QVERIFY(WaitQueueDone());
    QCOMPARE(Py.ReadFile(dst + "/" + into + "one"), one);
    if (!doubleClick)
        QCOMPARE(Py.ReadFile(dst + "/" + into + "D/two"), two);
    else
        QVERIFY(!QFileInfo::exists(Py.FilePath(dst + "/D")));
}

void TestQueueWindowReal::folderTreeWhileBothPanesList_data() {
    QTest::addColumn<int>("senderKind");
    QTest::addColumn<int>("receiverKind");
    // Each program sends once and receives once.
    QTest::newRow("pyftpdlib to vsftpd")
        << int(FtpServerKind::Pyftpdlib) << int(FtpServerKind::Vsftpd);
    QTest::newRow("vsftpd to pure-ftpd")
        << int(FtpServerKind::Vsftpd) << int(FtpServerKind::PureFtpd);
    QTest::newRow("pure-ftpd to proftpd")
        << int(FtpServerKind::PureFtpd) << int(FtpServerKind::Proftpd);
    QTest::newRow("proftpd to pyftpdlib")
        << int(FtpServerKind::Proftpd) << int(FtpServerKind::Pyftpdlib);
}

// A tree of folders queued by Transfer: every file byte for byte; while it runs a listing in
// each pane completes (its time is printed), the title shows the queue's progress, and one
// notice says how it ended.
void TestQueueWindowReal::folderTreeWhileBothPanesList() {
    QFETCH(int, senderKind);
    QFETCH(int, receiverKind);
    RealFtpServer sender;
    RealFtpServer receiver;
    ORVA_REQUIRE_SERVER(sender, FtpServerKind(senderKind), "127.0.0.233");
    ORVA_REQUIRE_SERVER(receiver, FtpServerKind(receiverKind), "127.0.0.234");
    QMap<QString, QByteArray> files;
    for (int folder = 0; folder < 4; ++folder)
        for (int file = 0; file < 6; ++file)
            files.insert(QStringLiteral("T/F%1/sub/f%2").arg(folder).arg(file),
                         Noise(1000 + 7919 * file + folder, 100 + folder * 10 + file));
    files.insert("T/top", Noise(250000, 99));
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(sender.WriteFile("src/" + it.key(), it.value()));
    QVERIFY(receiver.MakeDir("dst"));
    QVERIFY(sender.MakeDir("src/other"));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    Connect(local, TypedLogin(sender));
    Connect(remote, TypedLogin(receiver));
    GoTo(local, "/src");
    GoTo(remote, "/dst");
    QVERIFY(SelectByClicks(local, {"T"}));
    QVERIFY(ChooseCommand(local, "popTransfer"));
    QVERIFY(Window->QueueRunning());

    // Both panes list while the queue copies.
    for (PaneSession* pane : {&local, &remote}) {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(ChooseViewItem(*pane, "popRefresh2"));
        QVERIFY(WaitSettled(*pane));
        qInfo("%s pane listed in %lld ms while the queue ran (%s)",
              pane->IsLocal ? "Local" : "Remote", clock.elapsed(),
              Window->QueueRunning() ? "still running" : "already done");
    }
    // And a folder made in the receiving pane meanwhile.
    const bool stillRunning = Window->QueueRunning();
    Prompt.InputAnswers = {{true, "made-meanwhile"}};
    Window->ActivatePane(remote);
    QVERIFY(ChooseViewItem(remote, "popNewFolder"));
    QVERIFY(WaitSettled(remote));
    QVERIFY(QFileInfo(receiver.FilePath("dst/made-meanwhile")).isDir());
    qInfo("a folder made while the queue %s", stillRunning ? "ran" : "had already ended");
    QVERIFY(WaitQueueDone());
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY2(receiver.ReadFile("dst/" + it.key()) == it.value(), qPrintable(it.key()));
    for (int row = 0; row < Window->QueueModel()->rowCount(); ++row)
        QCOMPARE(Window->QueueModel()->Item(row).State, TQueueState::Done);
    QVERIFY2(!Titles.filter(QRegularExpression("^OrvaFXP: \\d+ of \\d+ files")).isEmpty(),
             qPrintable(Titles.join('|')));
    QCOMPARE(Window->windowTitle(), QString("OrvaFXP"));
    QTRY_COMPARE_WITH_TIMEOUT(Prompt.Messages.size(), 1, kWaitMs);
    QVERIFY(!Window->StopButton()->isVisible());
}

// A waiting item reads /src/tree on the Local pane's login: deleting that folder (or the
// folder above it) is refused with the item named, nothing is asked and nothing deleted.
void TestQueueWindowReal::deleteOfAFolderAQueuedItemReads() {
    Close();
    QVERIFY(Prepare());
    QVERIFY(Vs.WriteFile("hold/tree/f", "kept"));
    QVERIFY(Vs.WriteFile("hold/loose", "gone"));
    {
        TQueueStore store(Dir->filePath(QString::fromLatin1(kQueueFileName)));
        TQueueItem item;
        item.Source = {false, TypedName(Vs)};
        item.SourcePath = "/hold/tree";
        item.Target = {false, TypedName(Py)};
        item.TargetPath = "/in/tree";
        item.IsFolder = true;
        QList<TQueueItem> items{item};
        store.Add(items);
    }
    QVERIFY(Show({1100, 750}, WindowWait::Active));
    PaneSession& local = Window->LocalPane();
    Connect(local, TypedLogin(Vs));
    GoTo(local, "/hold");
    Prompt.ConfirmAnswers = {true, true};
    QTreeView* view = local.View->DetailsView();
    QVERIFY(SelectByClicks(local, {"tree"}));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    const QString named = QStringLiteral("Not deleted: /hold/tree is read by the queued item "
                                         "%1:/hold/tree → %2:/in/tree (waiting). Pause or "
                                         "remove that item first.")
                              .arg(TypedName(Vs), TypedName(Py));
    QCOMPARE(Prompt.Messages, QStringList{named});
    QCOMPARE(Prompt.Questions, QStringList());
    QCOMPARE(local.Activity, paIdle);
    QCOMPARE(Vs.ReadFile("hold/tree/f"), QByteArray("kept"));
    // Rename and Move from the list's menu: refused the same way once the new name is typed.
    Prompt.InputAnswers = {{true, "renamed"}, {true, "/elsewhere"}};
    QVERIFY(ChooseCommand(local, "popRename"));
    QVERIFY(ChooseCommand(local, "popMove"));
    QCOMPARE(Prompt.Messages.mid(1),
             (QStringList{QString(named).replace("Not deleted", "Not renamed"),
                          QString(named).replace("Not deleted", "Not moved")}));
    QCOMPARE(local.Activity, paIdle);
    QVERIFY(QFileInfo(Vs.FilePath("hold/tree")).isDir());
    Prompt.Messages = {named};
    // A file beside it is not the item's: deleted as always.
    QVERIFY(SelectByClicks(local, {"loose"}));
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(WaitSettled(local));
    QCOMPARE(Prompt.Questions, QStringList{"Delete selected file(s) ?"});
    QVERIFY(!QFileInfo::exists(Vs.FilePath("hold/loose")));
    QCOMPARE(Vs.ReadFile("hold/tree/f"), QByteArray("kept"));
    // Paused, the item holds nothing: the delete goes ahead (asked, then walked).
    Window->QueueModel()->Pause({Window->QueueModel()->Item(0).Id});
    QVERIFY(SelectByClicks(local, {"tree"}));
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(WaitSettled(local));
    QCOMPARE(Prompt.Questions.mid(0, 2),
             (QStringList{"Delete selected file(s) ?", "Delete selected file(s) ?"}));
    QCOMPARE(Prompt.Messages.size(), 1);
}

void TestQueueWindowReal::copiesOverThePanesWhenAsked_data() {
    QTest::addColumn<bool>("preference");
    QTest::newRow("a site that takes one login") << false;
    QTest::newRow("the preference") << true;
}

// Nothing queued: the walk runs over the panes' own sessions as it always did.
void TestQueueWindowReal::copiesOverThePanesWhenAsked() {
    QFETCH(bool, preference);
    const QString tag = preference ? "p" : "s";
    QVERIFY(Vs.WriteFile("own" + tag + "/a", Noise(5000, 81)));
    QVERIFY(Py.MakeDir("owndst" + tag));
    Site site{"One login", Py.Address(), Py.Port(), Py.User(), Py.Password(), ""};
    site.MaxLogins = preference ? 3 : 1;
    Window->SettingsFiles().WriteSite(site);
    Window->SettingsFiles().AppendSite(site.Name);
    Window->SettingsFiles().CurrentSettings().Transfer.PaneConnections = preference;
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    Connect(local, TypedLogin(Vs));
    Connect(remote, PaneLogin{site.Name, {}, {}, {}, -1});
    QCOMPARE(remote.SiteName, site.Name);
    GoTo(local, "/own" + tag);
    GoTo(remote, "/owndst" + tag);
    QVERIFY(!Window->QueueTakesCopies());
    QVERIFY(SelectByClicks(local, {"a"}));
    QVERIFY(ChooseCommand(local, "popTransfer"));
    QCOMPARE(local.Activity, paTransferToRemote);
    QVERIFY(WaitSettled(local) && WaitSettled(remote));
    QCOMPARE(Py.ReadFile("owndst" + tag + "/a"), Noise(5000, 81));
    QCOMPARE(Window->QueueModel()->rowCount(), 0);
}

// A slow copy paused by the queue pane's Pause, started again by its Start, stopped by Escape
// in a list (the window's Stop), started again: the file arrives whole, the panes idle all the
// while, the Stop button offered exactly while the queue runs.
void TestQueueWindowReal::pauseStopAndStartAgain() {
    RealFtpServer slow;
    RealFtpServer into;
    slow.SetRateLimit(400 * 1024);
    ORVA_REQUIRE_SERVER(slow, FtpServerKind::PureFtpd, "127.0.0.235");
    ORVA_REQUIRE_SERVER(into, FtpServerKind::Proftpd, "127.0.0.236");
    const QByteArray big = Noise(4 * 1024 * 1024, 91);
    QVERIFY(slow.WriteFile("big/file", big));
    // What a stop leaves on the receiver is resumed, not asked about.
    Window->SettingsFiles().CurrentSettings().Transfer.ExistingFiles =
        TExistingFiles::ResumeShorter;
    QVERIFY(into.MakeDir("got"));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    Connect(local, TypedLogin(slow));
    Connect(remote, TypedLogin(into));
    GoTo(local, "/big");
    GoTo(remote, "/got");
    QVERIFY(SelectByClicks(local, {"file"}));
    QVERIFY(ChooseCommand(local, "popTransfer"));
    TQueuePane* pane = Window->QueuePane();
    auto* start = pane->findChild<QPushButton*>("btnQueueStart");
    auto* pause = pane->findChild<QPushButton*>("btnQueuePause");
    const TQueueModel& model = *Window->QueueModel();
    const auto running = [&] {
        return Window->QueueRunning() && model.Item(0).State == TQueueState::Running &&
               QFileInfo(into.FilePath("got/file")).size() > 0;
    };
    const auto paused = [&] {
        return !Window->QueueRunning() && model.Item(0).State != TQueueState::Running;
    };
    QVERIFY(QTest::qWaitFor(running, kWaitMs));
    QVERIFY(Window->StopButton()->isVisible());
    QVERIFY(pause->isEnabled() && !start->isEnabled());
    QTest::mouseClick(pause, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(paused, kWaitMs));
    QVERIFY(model.QueuePaused());
    QVERIFY(start->isEnabled() && !pause->isEnabled());
    QVERIFY(!Window->StopButton()->isVisible());
    QCOMPARE(Window->windowTitle(), QString("OrvaFXP"));
    QVERIFY(QFileInfo(into.FilePath("got/file")).size() < big.size());

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(running, kWaitMs));
    QTreeView* list = local.View->DetailsView();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor(paused, kWaitMs));
    QVERIFY(model.QueuePaused());
    QCOMPARE(local.Activity, paIdle);
    QCOMPARE(remote.Activity, paIdle);

    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(WaitQueueDone());
    QCOMPARE(model.Item(0).State, TQueueState::Done);
    QCOMPARE(into.ReadFile("got/file"), big);
}

// Two files the receiving folder has already, under "Ask": one question, answered Overwrite
// "for all in this queue" in the existing-files dialog, and both are replaced.
void TestQueueWindowReal::existingFileAskedForAllInThisQueue() {
    QVERIFY(Vs.WriteFile("ask/one", Noise(3000, 93)));
    QVERIFY(Vs.WriteFile("ask/two", Noise(4000, 94)));
    QVERIFY(Py.WriteFile("askdst/one", "old one"));
    QVERIFY(Py.WriteFile("askdst/two", "old two"));
    Window->SettingsFiles().CurrentSettings().Transfer.ExistingFiles = TExistingFiles::Ask;
    TQueueRunnerOptions options = Window->QueueRunner()->Options();
    options.Simultaneous = 1; // one pair: the second file's question would follow the first
    Window->QueueRunner()->SetOptions(options);
    PaneSession& local = Window->LocalPane();
    Connect(local, TypedLogin(Vs));
    Connect(Window->RemotePane(), TypedLogin(Py));
    GoTo(local, "/ask");
    GoTo(Window->RemotePane(), "/askdst");
    QStringList asked;
    Prompt.OnModal = [&](QDialog& dialog) {
        asked << dialog.objectName() + ": " + dialog.findChild<QLabel*>("lblQuestion")->text();
        if (dialog.objectName() != "dlgExistingFile")
            return int(QDialog::Rejected);
        dialog.show();
        QCheckBox* forAll = dialog.findChild<QCheckBox*>("chkForAll");
        asked.last() += " / " + forAll->text();
        QTest::mouseClick(forAll, Qt::LeftButton, {}, QPoint(8, forAll->height() / 2));
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOverwrite"), Qt::LeftButton);
        return dialog.result();
    };
    QVERIFY(SelectByClicks(local, {"one", "two"}));
    QVERIFY(ChooseCommand(local, "popTransfer"));
    QVERIFY(WaitQueueDone());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().startsWith("dlgExistingFile: ") &&
                 asked.first().endsWith(" / For all in this queue"),
             qPrintable(asked.first()));
    QCOMPARE(Py.ReadFile("askdst/one"), Noise(3000, 93));
    QCOMPARE(Py.ReadFile("askdst/two"), Noise(4000, 94));
}

QTEST_MAIN(TestQueueWindowReal)
#include "tst_queue_window_real.moc"
