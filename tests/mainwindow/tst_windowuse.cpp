// The main window driven as a person drives it, offscreen and without servers: keys go to the
// widget that has the focus after a click, mouse buttons to the viewport, window states through
// the window system's own calls.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "scriptedprompt.h"
#include "sites/settings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

QString StatusText(const PaneSession& pane) {
    return pane.StatusPanel0->text();
}

} // namespace

class TestWindowUse : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enterInPathComboChangesFolder_data();
    void enterInPathComboChangesFolder();

private:
    TfrmMain& NewWindow() {
        Window.reset();
        Window = std::make_unique<TfrmMain>(&Prompt, IniPath(), Dir->filePath("orvaftp.ini"));
        return *Window;
    }
    TfrmMain& ShowWindow() {
        Window->show();
        Window->activateWindow();
        if (!QTest::qWaitForWindowActive(Window.get()))
            qWarning("window not active");
        return *Window;
    }
    QString IniPath() const { return Dir->filePath("orvafxp.ini"); }
    int IniInteger(const QString& key, int def = -99) const {
        return TIniFile(IniPath()).ReadInteger("_Setup_", key, def);
    }
    void WriteSetup(const QList<QPair<QString, int>>& keys) {
        TIniFile ini(IniPath());
        for (const auto& [key, value] : keys)
            ini.WriteInteger("_Setup_", key, value);
    }

    std::unique_ptr<QTemporaryDir> Dir;
    TScriptedPrompt Prompt;
    std::unique_ptr<TfrmMain> Window;
};

void TestWindowUse::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Prompt = TScriptedPrompt();
    NewWindow();
}

void TestWindowUse::cleanup() {
    Window.reset();
    Dir.reset();
}

void TestWindowUse::enterInPathComboChangesFolder_data() {
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("key");
    QTest::newRow("local, Return") << true << int(Qt::Key_Return);
    QTest::newRow("remote, Enter on the keypad") << false << int(Qt::Key_Enter);
}

// A click into the path box, a folder typed, Enter: the key reaches the widget with the focus.
void TestWindowUse::enterInPathComboChangesFolder() {
    QFETCH(bool, local);
    QFETCH(int, key);
    TfrmMain& w = ShowWindow();
    PaneSession& pane = local ? w.LocalPane() : w.RemotePane();
    w.MarkPaneIdle(pane);
    QTest::mouseClick(pane.PathCombo->lineEdit(), Qt::LeftButton);
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus == pane.PathCombo || pane.PathCombo->isAncestorOf(focus));
    pane.PathCombo->lineEdit()->selectAll();
    QTest::keyClicks(focus, "/pub");
    QCOMPARE(pane.PathCombo->currentText(), QString("/pub"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCOMPARE(pane.Activity, paChangingDirectory);
    QCOMPARE(pane.View->Cursor(), Qt::WaitCursor);
    QVERIFY(!pane.PathCombo->isEnabled());
    // No session: the engine answers the change at once.
    QCOMPARE(StatusText(pane), QString("Server disconnected"));
    QCOMPARE(pane.PathCombo->count(), 0);
}

QTEST_MAIN(TestWindowUse)
#include "tst_windowuse.moc"
