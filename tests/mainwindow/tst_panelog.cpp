// A pane's log under many lines: the lines of one pass of the event loop reach the memo in one
// edit, a hidden log is not edited at all until it is shown, and what the memo shows in the
// end is what adding each line on its own would have shown (501 ordinary lines, masked ones
// beyond the bound).

#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "scriptedprompt.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

// A run of lines: `count` reply lines numbered from `first`, every `maskEvery`-th one a PASS.
struct TLineRun {
    int First = 0;
    int Count = 0;
    int MaskEvery = 0;
};

QString RunText(const TLineRun& run) {
    QString text;
    for (int i = run.First; i < run.First + run.Count; ++i) {
        if (run.MaskEvery > 0 && i % run.MaskEvery == 0)
            text += QStringLiteral("PASS secret%1\r\n").arg(i);
        else
            text += QStringLiteral("250 line %1\r\n").arg(i);
    }
    return text;
}

// The log as adding each line on its own gives it: the oldest line goes before an ordinary
// line is added to a log of more than 500.
void AddToModel(QStringList& model, const TLineRun& run) {
    for (int i = run.First; i < run.First + run.Count; ++i) {
        const bool masked = run.MaskEvery > 0 && i % run.MaskEvery == 0;
        if (!masked && model.size() > 500)
            model.removeFirst();
        model.append(masked ? QStringLiteral("PASS xxxxxx") : QStringLiteral("250 line %1").arg(i));
    }
}

QStringList MemoLines(const QPlainTextEdit& memo) {
    QStringList lines;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        lines.append(b.text());
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(QList<QList<TLineRun>>)

class TestPaneLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linesOfOnePassInOneEdit();
    void hiddenLogIsNotEdited();
    void statusOfOnePassShownOnce();
    void repliesOneByOneLaidOutOncePerInterval();
    void memoShowsEveryLineOnItsOwn_data();
    void memoShowsEveryLineOnItsOwn();

private:
    std::unique_ptr<TfrmMain> NewWindow() {
        return std::make_unique<TfrmMain>(&Prompt, Dir->filePath("orvafxp.ini"),
                                          Dir->filePath("orvaftp.ini"));
    }
    std::unique_ptr<QTemporaryDir> Dir;
    TScriptedPrompt Prompt;
};

void TestPaneLog::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
}

void TestPaneLog::cleanup() {
    Dir.reset();
}

// 200 pieces of a command and its reply, as a walk reports them between two turns of the
// event loop: one edit of the memo, not one per piece.
void TestPaneLog::linesOfOnePassInOneEdit() {
    const std::unique_ptr<TfrmMain> window = NewWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    PaneSession& pane = window->LocalPane();
    int edits = 0;
    connect(pane.Log->document(), &QTextDocument::contentsChange, this, [&] { ++edits; });
    for (int i = 0; i < 200; ++i)
        window->AppendLogText(pane, QStringLiteral("DELE /pub/f%1\r\n250 Deleted.\r\n").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(pane.Log->document()->blockCount(), 400, 2000);
    QCOMPARE(edits, 1);
    QCOMPARE(pane.Log->document()->firstBlock().text(), QString("DELE /pub/f0"));
    QCOMPARE(pane.Log->document()->lastBlock().text(), QString("250 Deleted."));
    // Scrolled to the end once, for the last line.
    QCOMPARE(pane.Log->verticalScrollBar()->value(), pane.Log->verticalScrollBar()->maximum());
}

// A window not shown keeps its lines out of the memo; a shown one fed at the same moment has
// had its flush, so the hidden one's was due too.
void TestPaneLog::hiddenLogIsNotEdited() {
    const std::unique_ptr<TfrmMain> shown = NewWindow();
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    const std::unique_ptr<TfrmMain> hidden = NewWindow();
    PaneSession& seen = shown->LocalPane();
    PaneSession& unseen = hidden->LocalPane();
    int edits = 0;
    connect(unseen.Log->document(), &QTextDocument::contentsChange, this, [&] { ++edits; });
    const QString text = RunText({0, 2000, 0});
    hidden->AppendLogText(unseen, text);
    shown->AppendLogText(seen, text);
    QTRY_COMPARE_WITH_TIMEOUT(seen.Log->document()->blockCount(), 501, 2000);
    QCOMPARE(edits, 0);
    hidden->show();
    QVERIFY(QTest::qWaitForWindowExposed(hidden.get()));
    QTRY_COMPARE_WITH_TIMEOUT(unseen.Log->document()->blockCount(), 501, 2000);
    QCOMPARE(edits, 1);
    QCOMPARE(MemoLines(*unseen.Log), MemoLines(*seen.Log));
}

// A walk's progress text for 200 files between two turns of the event loop: the label shows
// at most one of them at once and the latest after the delay, not each one; a reader sees the
// latest at once.
void TestPaneLog::statusOfOnePassShownOnce() {
    const std::unique_ptr<TfrmMain> window = NewWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    PaneSession& pane = window->LocalPane();
    const QLabel& label = *pane.StatusPanel0;
    QSet<QString> shown;
    for (int i = 0; i < 200; ++i) {
        window->ShowPaneText(pane, QStringLiteral("Deleting: f%1").arg(i));
        QCOMPARE(window->PaneStatusPanelText(pane), QStringLiteral("Deleting: f%1").arg(i));
        shown.insert(label.text());
    }
    // The label's text before the pass, or the first of it when the label had been quiet.
    QCOMPARE(shown.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), QString("Deleting: f199"), 2000);
}

// A copy over a slow link: a reply every 20 ms for a second, a file's status with every
// fourth. The memo and the status panel are laid out a few times per second, not once per
// reply, and each ends on the latest.
void TestPaneLog::repliesOneByOneLaidOutOncePerInterval() {
    const std::unique_ptr<TfrmMain> window = NewWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    PaneSession& pane = window->LocalPane();
    int edits = 0;
    int statusShown = 0;
    connect(pane.Log->document(), &QTextDocument::contentsChange, this, [&] { ++edits; });
    QLabel& label = *pane.StatusPanel0;
    QString lastShown = label.text();
    constexpr int kReplies = 50;
    int sent = 0;
    QTimer replies;
    replies.setInterval(20);
    connect(&replies, &QTimer::timeout, this, [&] {
        window->AppendLogText(pane, QStringLiteral("250 reply %1\r\n").arg(sent));
        if (sent % 4 == 0)
            window->ShowPaneText(pane, QStringLiteral("Sending: f%1").arg(sent));
        if (label.text() != lastShown) {
            lastShown = label.text();
            ++statusShown;
        }
        if (++sent == kReplies)
            replies.stop();
    });
    QElapsedTimer clock;
    clock.start();
    replies.start();
    QTRY_COMPARE_WITH_TIMEOUT(pane.Log->document()->lastBlock().text(),
                              QStringLiteral("250 reply %1").arg(kReplies - 1), 5000);
    const qint64 ms = clock.elapsed();
    QCOMPARE(MemoLines(*pane.Log).filter(QRegularExpression("^250 reply ")).size(), kReplies);
    // One edit per interval the replies spanned, and one for the first line.
    const int bound = int(ms / TPaneLog::kFlushIntervalMs) + 2;
    QVERIFY2(edits <= bound, qPrintable(QStringLiteral("%1 edits in %2 ms").arg(edits).arg(ms)));
    QVERIFY2(statusShown <= bound, qPrintable(QString::number(statusShown)));
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), QStringLiteral("Sending: f48"), 2000);
}

void TestPaneLog::memoShowsEveryLineOnItsOwn_data() {
    QTest::addColumn<QList<QList<TLineRun>>>("passes");
    using Passes = QList<QList<TLineRun>>;
    QTest::newRow("a few lines") << Passes{{{0, 3, 0}}};
    QTest::newRow("past the bound in one pass") << Passes{{{0, 1200, 0}}};
    QTest::newRow("bound reached across passes")
        << Passes{{{0, 400, 0}}, {{400, 300, 0}}, {{700, 5, 0}}};
    QTest::newRow("a full log replaced whole") << Passes{{{0, 501, 0}}, {{501, 700, 0}}};
    QTest::newRow("masked lines beyond the bound")
        << Passes{{{0, 600, 50}}, {{600, 10, 0}}, {{610, 100, 7}}};
    QTest::newRow("many pieces in one pass")
        << Passes{{{0, 300, 0}, {300, 300, 0}, {600, 2, 0}}, {{602, 1, 0}}};
}

void TestPaneLog::memoShowsEveryLineOnItsOwn() {
    QFETCH(QList<QList<TLineRun>>, passes);
    const std::unique_ptr<TfrmMain> window = NewWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    PaneSession& pane = window->LocalPane();
    QStringList model;
    for (const QList<TLineRun>& pass : passes) {
        for (const TLineRun& run : pass) {
            window->AppendLogText(pane, RunText(run));
            AddToModel(model, run);
        }
        QCOMPARE(pane.LogBuffer->LineCount(), model.size());
        // The timer's flush, not the reader's.
        QTRY_COMPARE_WITH_TIMEOUT(MemoLines(*pane.Log), model, 2000);
        QCOMPARE(pane.Log->document()->blockCount(), int(model.size()));
    }
    QCOMPARE(window->PaneLogText(pane), model.join('\n'));
}

QTEST_MAIN(TestPaneLog)
#include "tst_panelog.moc"
