// The transfer queue in the window, offscreen: its pane under the two panes over the queue file
// in the settings folder, shown paused after a start, a file that cannot be opened, and every
// action of the pane done as a person does it (keys to the focused table, clicks, a drag),
// each checked in the queue file.

#include "mainwindow/queuepane.h"
#include "panefixture.h"
#include "transfers/queue_model.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

TQueueItem Item(const QString& name, TQueueState state) {
    TQueueItem item;
    item.Source = {true, QStringLiteral("Left")};
    item.SourcePath = QStringLiteral("/pub/") + name;
    item.Target = {false, QStringLiteral("bob@127.0.0.9:21")};
    item.TargetPath = QStringLiteral("/in/") + name;
    item.Size = 100;
    item.State = state;
    item.Attempts = state == TQueueState::Failed ? 5 : 0;
    return item;
}

} // namespace

Q_DECLARE_METATYPE(TQueueSite)

class TestQueueWindow : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void paneUnderThePanesShownPaused();
    void emptyQueueTakesNoRoom();
    void fileThatCannotBeOpened();
    void paneActions_data();
    void paneActions();
    void rowsDraggedToANewPlace();
    void viewsChosenFromTheList();
    void startWithoutALogin_data();
    void startWithoutALogin();

private:
    // The queue file of the test's settings folder holds these items (as a program left them)
    // before the window opens.
    void Seed(const QList<TQueueItem>& items);
    QString QueuePath() const { return Dir->filePath(QString::fromLatin1(kQueueFileName)); }
    // "name state" of each item in the queue file, in queue order.
    QStringList Disk() const;
    QTableView* Table() const { return Window->QueuePane()->Table(); }
    QPushButton* Button(const QString& name) const {
        return Window->QueuePane()->findChild<QPushButton*>(name);
    }
    QRect RowRect(int row) const { return Table()->visualRect(Table()->model()->index(row, 0)); }
    // One step as a person takes it: "click N", "shift N" (Shift+click), "ctrl N",
    // "key Space", "key Ctrl+Up", "button btnItemRetry".
    void Do(const QString& step);
};

void TestQueueWindow::init() {
    QVERIFY(Prepare());
}

void TestQueueWindow::cleanup() {
    Close();
}

void TestQueueWindow::Seed(const QList<TQueueItem>& items) {
    TQueueStore store(QueuePath());
    QList<TQueueItem> added = items;
    store.Add(added);
    for (const TQueueItem& item : added)
        store.SetState(item.Id, item.State, item.Attempts, item.LastReply);
}

QStringList TestQueueWindow::Disk() const {
    QStringList rows;
    for (const TQueueItem& item : TQueueStore(QueuePath()).Items())
        rows << item.SourcePath.mid(5) + u' ' + QueueStateName(item.State);
    return rows;
}

void TestQueueWindow::Do(const QString& step) {
    const QString verb = step.section(' ', 0, 0);
    const QString what = step.section(' ', 1);
    if (verb == "click" || verb == "shift" || verb == "ctrl") {
        const Qt::KeyboardModifiers modifiers = verb == "shift"  ? Qt::ShiftModifier
                                                : verb == "ctrl" ? Qt::ControlModifier
                                                                 : Qt::NoModifier;
        QTest::mouseClick(Table()->viewport(), Qt::LeftButton, modifiers,
                          RowRect(what.toInt()).center());
    } else if (verb == "key") {
        const QKeySequence keys(what);
        QVERIFY2(keys.count() == 1, qPrintable(step));
        QVERIFY(Table()->hasFocus());
        const QKeyCombination combination = keys[0];
        QTest::keyClick(Table(), combination.key(), combination.keyboardModifiers());
    } else if (verb == "button") {
        QPushButton* button = Button(what);
        QVERIFY2(button && button->isEnabled(), qPrintable(step));
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

// Under both panes, across the window; a running item a killed program left waits again,
// and the queue is paused until Start.
void TestQueueWindow::paneUnderThePanesShownPaused() {
    Seed({Item("a", TQueueState::Done), Item("b", TQueueState::Running),
          Item("c", TQueueState::Waiting)});
    QVERIFY(Show({1000, 700}));
    QCOMPARE(Prompt.Messages, QStringList());
    TQueuePane* pane = Window->QueuePane();
    QVERIFY(pane);
    QVERIFY(pane->isVisible());
    QCOMPARE(pane->window(), Window.get());
    for (const char* column : {"Panel1", "Panel2"}) {
        const QWidget* panes = Window->findChild<QWidget*>(column);
        const QRect shown(panes->mapTo(Window.get(), QPoint(0, 0)), panes->size());
        QVERIFY2(pane->mapTo(Window.get(), QPoint(0, 0)).y() >= shown.bottom(), column);
    }
    QVERIFY(pane->width() > Window->width() * 9 / 10);
    QCOMPARE(Table()->model()->rowCount(), 3);
    QCOMPARE(Disk(), (QStringList{"a done", "b waiting", "c waiting"}));
    QVERIFY(Window->QueueModel()->QueuePaused());
    QVERIFY(Button("btnQueueStart")->isEnabled());
    QVERIFY(!Button("btnQueuePause")->isEnabled());
    QVERIFY(!Window->QueueRunning());
    QCOMPARE(Window->windowTitle(), QString("OrvaFXP"));
}

// Without items the panes keep the whole window; the first item added opens the pane.
void TestQueueWindow::emptyQueueTakesNoRoom() {
    QVERIFY(Show({1000, 700}));
    TQueuePane* pane = Window->QueuePane();
    QVERIFY(pane);
    QVERIFY(!pane->isVisible());
    const int columnHeight = Window->findChild<QWidget*>("Panel1")->height();
    QVERIFY(QFileInfo::exists(QueuePath()));
    Window->QueueModel()->Add({Item("a", TQueueState::Waiting)});
    QTRY_VERIFY_WITH_TIMEOUT(pane->isVisible() && pane->height() > 50, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Window->findChild<QWidget*>("Panel1")->height() < columnHeight, 5000);
    QCOMPARE(Disk(), QStringList{"a waiting"});
}

// A folder where the file should be: said once, and the window runs without a queue.
void TestQueueWindow::fileThatCannotBeOpened() {
    QVERIFY(QDir().mkpath(QueuePath()));
    QVERIFY(Show({1000, 700}));
    QCOMPARE(Prompt.Messages.size(), 1);
    QVERIFY2(Prompt.Messages.first().startsWith("The transfer queue " + QueuePath() +
                                                " cannot be opened"),
             qPrintable(Prompt.Messages.first()));
    QVERIFY(Prompt.Messages.first().contains("panes' own connections"));
    QCOMPARE(Window->QueuePane(), nullptr);
    QCOMPARE(Window->findChild<TQueuePane*>(), nullptr);
    QCOMPARE(Window->QueueModel(), nullptr);
    Window->SettingsFiles().CurrentSettings().Transfer.PaneConnections = false;
    QVERIFY(!Window->QueueTakesCopies());
    QVERIFY(!Window->StoppableWalkRunning());
}

// Rows: a = waiting, b = failed (5 attempts), c = done, d = paused, e = waiting.
void TestQueueWindow::paneActions_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("disk");
    QTest::newRow("Space pauses a waiting item")
        << QStringList{"click 0", "key Space"}
        << QStringList{"a paused", "b failed", "c done", "d paused", "e waiting"};
    QTest::newRow("Space resumes a paused item")
        << QStringList{"click 3", "key Space"}
        << QStringList{"a waiting", "b failed", "c done", "d waiting", "e waiting"};
    QTest::newRow("the item button pauses and resumes together")
        << QStringList{"click 3", "ctrl 4", "button btnItemPause"}
        << QStringList{"a waiting", "b failed", "c done", "d waiting", "e paused"};
    QTest::newRow("Ctrl+R retries a failed item")
        << QStringList{"click 1", "key Ctrl+R"}
        << QStringList{"a waiting", "b waiting", "c done", "d paused", "e waiting"};
    QTest::newRow("the Retry button")
        << QStringList{"click 1", "button btnItemRetry"}
        << QStringList{"a waiting", "b waiting", "c done", "d paused", "e waiting"};
    QTest::newRow("Delete removes the selection") << QStringList{"click 0", "shift 1", "key Delete"}
                                                  << QStringList{"c done", "d paused", "e waiting"};
    QTest::newRow("the Remove button")
        << QStringList{"click 4", "button btnItemRemove"}
        << QStringList{"a waiting", "b failed", "c done", "d paused"};
    QTest::newRow("Ctrl+Up moves up")
        << QStringList{"click 4", "key Ctrl+Up", "key Ctrl+Up"}
        << QStringList{"a waiting", "b failed", "e waiting", "c done", "d paused"};
    QTest::newRow("Ctrl+Down moves down")
        << QStringList{"click 0", "key Ctrl+Down"}
        << QStringList{"b failed", "a waiting", "c done", "d paused", "e waiting"};
    QTest::newRow("the Up and Down buttons")
        << QStringList{"click 2", "button btnItemUp", "button btnItemUp", "button btnItemDown"}
        << QStringList{"a waiting", "c done", "b failed", "d paused", "e waiting"};
    QTest::newRow("Clear done") << QStringList{"button btnQueueClearDone"}
                                << QStringList{"a waiting", "b failed", "d paused", "e waiting"};
}

void TestQueueWindow::paneActions() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, disk);
    Seed({Item("a", TQueueState::Waiting), Item("b", TQueueState::Failed),
          Item("c", TQueueState::Done), Item("d", TQueueState::Paused),
          Item("e", TQueueState::Waiting)});
    QVERIFY(Show({1000, 700}, WindowWait::Active));
    for (const QString& step : steps) {
        Do(step);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(Disk(), disk);
    if (QTest::currentDataTag() == QLatin1String("Ctrl+R retries a failed item"))
        QCOMPARE(TQueueStore(QueuePath()).Items().at(1).Attempts, 0);
    // The window's view of the queue is the file's.
    QStringList shown;
    for (int row = 0; row < Window->QueueModel()->rowCount(); ++row) {
        const TQueueItem& item = Window->QueueModel()->Item(row);
        shown << item.SourcePath.mid(5) + u' ' + QueueStateName(item.State);
    }
    QCOMPARE(shown, disk);
    QVERIFY(!Window->QueueRunning());
}

// Two rows picked up and let go over another row: they go before it, in their order.
void TestQueueWindow::rowsDraggedToANewPlace() {
    Seed({Item("a", TQueueState::Waiting), Item("b", TQueueState::Waiting),
          Item("c", TQueueState::Waiting), Item("d", TQueueState::Waiting)});
    QVERIFY(Show({1000, 700}, WindowWait::Active));
    Do("click 2");
    Do("ctrl 3");
    std::unique_ptr<QMimeData> mime(
        Table()->model()->mimeData(Table()->selectionModel()->selectedIndexes()));
    QVERIFY(mime);
    const QPoint over = RowRect(0).center();
    QDragEnterEvent enter(over, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(Table()->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(over, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(Table()->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(over, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(Table()->viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(Disk(), (QStringList{"c waiting", "d waiting", "a waiting", "b waiting"}));
}

// The view list, chosen with the keyboard: each view shows its states only.
void TestQueueWindow::viewsChosenFromTheList() {
    Seed({Item("a", TQueueState::Waiting), Item("b", TQueueState::Failed),
          Item("c", TQueueState::Done), Item("d", TQueueState::Paused),
          Item("e", TQueueState::CutShort), Item("f", TQueueState::Skipped)});
    QVERIFY(Show({1000, 700}, WindowWait::Active));
    auto* views = Window->QueuePane()->findChild<QComboBox*>("cboQueueView");
    QVERIFY(views);
    const auto shownNames = [&] {
        QStringList names;
        for (int row = 0; row < Table()->model()->rowCount(); ++row)
            names << Table()->model()->index(row, TQueueModel::colName).data().toString();
        return names;
    };
    views->setFocus();
    QStringList seen;
    for (int step = 0; step < 4; ++step) {
        seen << views->currentText() + ": " + shownNames().join(',');
        QTest::keyClick(views, Qt::Key_Down);
    }
    QCOMPARE(seen, (QStringList{"All: a,b,c,d,e,f", "Waiting: a,d", "Failed: b,e", "Done: c,f"}));
}

void TestQueueWindow::startWithoutALogin_data() {
    QTest::addColumn<TQueueSite>("source");
    QTest::newRow("a stored site no longer there") << TQueueSite{true, "Nowhere"};
    QTest::newRow("a typed login of an earlier run") << TQueueSite{false, "bob@127.0.0.9:21"};
}

// Start clicked on a queue whose only item names a site this run cannot log in to: the item
// fails with a text that says why, the queue ends, one notice names it, the title is the
// program's again, and nothing waits for a password that is not there.
void TestQueueWindow::startWithoutALogin() {
    QFETCH(TQueueSite, source);
    TQueueItem item = Item("a", TQueueState::Waiting);
    item.Source = source;
    item.Target = source;
    Seed({item});
    QVERIFY(Show({1000, 700}, WindowWait::Active));
    QTest::mouseClick(Button("btnQueueStart"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Window->QueueModel()->Item(0).State, TQueueState::Failed, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!Window->QueueRunning(), 10000);
    const QString why = Window->QueueModel()->Item(0).LastReply;
    QVERIFY(!why.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(Prompt.Messages.size(), 1, 10000);
    QVERIFY2(Prompt.Messages.first().contains("/pub/a"), qPrintable(Prompt.Messages.first()));
    QCOMPARE(Prompt.InputPrompts, QStringList());
    QCOMPARE(Disk(), QStringList{"a failed"});
    QCOMPARE(Window->windowTitle(), QString("OrvaFXP"));
    QVERIFY(Button("btnQueueStart")->isEnabled());
}

QTEST_MAIN(TestQueueWindow)
#include "tst_queue_window.moc"
