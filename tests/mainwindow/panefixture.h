#pragma once
// The offscreen main window opened over temporary settings (WindowFixture), and its panes
// driven as a person drives them: the connect dialog filled in and confirmed, a typed folder
// change, a pane waited on until it is idle, the captions its list shows, clicks that select
// entries, the right click that opens a list's context menu and the click on one of its items.

#include "components/orvaview.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "scriptedprompt.h"
#include "sites/settings.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>

constexpr int kPaneWaitMs = 20000;

// A main window over the settings file `settings` and the site list `siteList`, its questions
// answered by `prompt`, shown (at `size` unless that is empty). The caller waits for it to be
// exposed or active.
inline std::unique_ptr<TfrmMain> ShowMainWindow(TScriptedPrompt& prompt, const QString& settings,
                                                const QString& siteList, QSize size = {}) {
    auto window = std::make_unique<TfrmMain>(&prompt, settings, siteList);
    // The window's tests were written for listings over PORT; passive ones switch it back.
    window->SettingsFiles().CurrentSettings().ActiveListings = true;
    // They were written for copies over the panes' own sessions too; the queue's tests switch
    // this off again.
    window->SettingsFiles().CurrentSettings().Transfer.PaneConnections = true;
    if (!size.isEmpty())
        window->resize(size);
    window->show();
    return window;
}

// The same with orvafxp.ini and orvaftp.ini in `dir`.
inline std::unique_ptr<TfrmMain> ShowMainWindow(TScriptedPrompt& prompt, const QTemporaryDir& dir,
                                                QSize size = {}) {
    return ShowMainWindow(prompt, dir.filePath("orvafxp.ini"), dir.filePath("orvaftp.ini"), size);
}

enum class WindowWait { Exposed, Active };

// A test's main window over its own settings folder: a new empty folder and a fresh prompt for
// each test function (Prepare), the window shown over them (Show, at once or once the test's
// server is up), both dropped again (Close, in cleanup). Test classes derive from it and use
// Dir, Prompt and Window.
struct WindowFixture {
    std::unique_ptr<QTemporaryDir> Dir;
    TScriptedPrompt Prompt;
    std::unique_ptr<TfrmMain> Window; // after Prompt: the window goes first

    // False when the folder cannot be made.
    [[nodiscard]] bool Prepare() {
        Dir = std::make_unique<QTemporaryDir>();
        Prompt = TScriptedPrompt();
        return Dir->isValid();
    }
    // The window over `settings` (Dir's orvafxp.ini when empty) and Dir's orvaftp.ini, at
    // `size`; true once it is exposed, or active.
    [[nodiscard]] bool Show(QSize size, WindowWait wait = WindowWait::Exposed,
                            const QString& settings = {}) {
        Window =
            ShowMainWindow(Prompt, settings.isEmpty() ? Dir->filePath("orvafxp.ini") : settings,
                           Dir->filePath("orvaftp.ini"), size);
        if (wait == WindowWait::Exposed)
            return QTest::qWaitForWindowExposed(Window.get());
        Window->activateWindow();
        return QTest::qWaitForWindowActive(Window.get());
    }
    [[nodiscard]] bool Open(QSize size, WindowWait wait = WindowWait::Exposed) {
        return Prepare() && Show(size, wait);
    }
    void Close() {
        Window.reset();
        Dir.reset();
    }
};

// What the connect dialog is filled with. Server is a typed host or a stored site's name; an
// empty field (or a TlsMode below 0) leaves the dialog's own value, so an empty User logs in
// anonymously and a site's name brings the site's login.
struct PaneLogin {
    QString Server;
    QString User;
    QString Password;
    QString Port;
    int TlsMode = -1;
};

// A typed host with a real server's account and port.
template <class Server> PaneLogin TypedLogin(const Server& server, int tlsMode = -1) {
    return {server.Address(), server.User(), server.Password(), QString::number(server.Port()),
            tlsMode};
}

// The TLS mode is set before the port: choosing a mode moves the port to the mode's default.
inline void FillConnectDialog(QDialog& dialog, const PaneLogin& login) {
    dialog.findChild<QComboBox*>("txtServer")->setEditText(login.Server);
    if (!login.User.isEmpty()) {
        dialog.findChild<QLineEdit*>("txtUsername")->setText(login.User);
        dialog.findChild<QLineEdit*>("txtPassword")->setText(login.Password);
    }
    if (login.TlsMode >= 0)
        dialog.findChild<QComboBox*>("cboTlsMode")->setCurrentIndex(login.TlsMode);
    if (!login.Port.isEmpty())
        dialog.findChild<QLineEdit*>("txtPort")->setText(login.Port);
}

// Clicks the pane's Connect button; the prompt plays the user on the dialog that opens, and
// keeps doing so for any later connect dialog. Does not wait for the login.
inline void ConnectThroughDialog(TScriptedPrompt& prompt, PaneSession& pane,
                                 const PaneLogin& login) {
    prompt.OnModal = [login](QDialog& dialog) {
        dialog.show();
        FillConnectDialog(dialog, login);
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnConnect"), Qt::LeftButton);
        return dialog.result();
    };
    QTest::mouseClick(pane.ConnectButton, Qt::LeftButton);
}

// As ConnectThroughDialog, but a later modal dialog finds no script and is rejected.
inline void ConnectOnce(TScriptedPrompt& prompt, PaneSession& pane, const PaneLogin& login) {
    ConnectThroughDialog(prompt, pane, login);
    prompt.OnModal = nullptr;
}

// Idle in both the pane's activity and its status text. A refused folder change leaves the
// activity idle but the server's reply in the status, so this waits past that reply too.
inline bool WaitPaneIdle(const PaneSession& pane, int ms = kPaneWaitMs) {
    return QTest::qWaitFor(
        [&] { return pane.Activity == paIdle && pane.StatusPanel0->Text() == "Idle"; }, ms);
}

// The path put into the pane's path box and Enter pressed there. Does not wait: the caller
// waits for the listing, or the refusal, its own way.
inline void EnterPath(PaneSession& pane, const QString& path) {
    pane.PathCombo->lineEdit()->setText(path);
    QTest::keyClick(pane.PathCombo->lineEdit(), Qt::Key_Return);
}

inline QStringList ListCaptions(const TOrvaListView& list) {
    QStringList captions;
    for (int i = 0; i < list.ItemCount(); ++i)
        captions.append(list.ItemCaption(i));
    return captions;
}

inline QPoint RowCentre(const PaneSession& pane, int row) {
    QTreeView* view = pane.View->DetailsView();
    return view->visualRect(view->model()->index(row, 0)).center();
}

// A click on the first caption, Ctrl+clicks on the others.
inline bool SelectByClicks(const PaneSession& pane, const QStringList& captions) {
    QTreeView* view = pane.View->DetailsView();
    for (int i = 0; i < captions.size(); ++i) {
        const int row = int(ListCaptions(*pane.View).indexOf(captions.at(i)));
        if (row < 0)
            return false;
        QTest::mouseClick(view->viewport(), Qt::LeftButton,
                          i == 0 ? Qt::NoModifier : Qt::ControlModifier, RowCentre(pane, row));
    }
    return pane.View->SelCount() == captions.size();
}

// A right click at `at` in the list's viewport, as the window system delivers it: the press,
// the release and the context menu request. Returns the menu that opened.
inline QMenu* RightClick(const PaneSession& pane, const QPoint& at) {
    QTreeView* view = pane.View->DetailsView();
    QWidget* viewport = view->viewport();
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &request);
    QMenu* menu = pane.View->PopupMenu();
    if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000))
        return nullptr;
    return menu;
}

// The menu's item named `item`: an action the menu owns or one it shows; null when none is.
inline QAction* MenuItem(QMenu* menu, const char* item) {
    QAction* action = menu->findChild<QAction*>(QLatin1String(item));
    if (!action)
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(item))
                action = a;
    return action;
}

// Clicks the menu item named `item` of an open menu; false when it is missing or disabled.
inline bool ClickMenuItem(QMenu* menu, const char* item) {
    if (!menu)
        return false;
    QAction* action = MenuItem(menu, item);
    if (!action || !action->isEnabled())
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    return true;
}

// The command menu over the selection: a right click on the first selected entry.
inline bool ChooseCommand(const PaneSession& pane, const char* item) {
    const int first = pane.View->FirstSelected();
    if (first < 0)
        return false;
    return ClickMenuItem(RightClick(pane, RowCentre(pane, first)), item);
}

// The list's own menu: a click below the last entry drops the selection, then a right click.
inline bool ChooseViewItem(const PaneSession& pane, const char* item) {
    QTreeView* view = pane.View->DetailsView();
    const QPoint below(10, view->viewport()->height() - 5);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    QMenu* menu = RightClick(pane, below);
    return menu == nullptr ? false : ClickMenuItem(menu, item);
}

// Opens the window's menu `menu` at the window's corner, clicks its item `item` and closes the
// menu again; false (nothing clicked) when the item is missing or disabled.
inline bool ChooseWindowMenuItem(QWidget& window, const char* menu, const char* item) {
    QMenu* popup = window.findChild<QMenu*>(QLatin1String(menu));
    popup->popup(window.mapToGlobal(QPoint(10, 10)));
    if (!QTest::qWaitForWindowExposed(popup))
        return false;
    const bool clicked = ClickMenuItem(popup, item);
    popup->hide();
    return clicked;
}
