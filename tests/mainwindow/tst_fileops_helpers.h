#pragma once
// Driving a pane's file operations as a person does: clicks that select entries, the right
// click that opens a list's context menu and the click on one of its items; the commands a
// pane's component sent, with the status the pane showed when each went out.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "panefixture.h"
#include "scriptedprompt.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

constexpr int kFileOpsWaitMs = kPaneWaitMs;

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

// Clicks the menu item named `item` of an open menu.
inline bool ClickMenuItem(QMenu* menu, const char* item) {
    if (!menu)
        return false;
    QAction* action = menu->findChild<QAction*>(QLatin1String(item));
    if (!action)
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(item))
                action = a;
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

// Every command line the pane's component sends, with the pane's status at that moment.
class CommandTap {
public:
    explicit CommandTap(PaneSession& pane) : FPane(pane) {
        FInner = pane.FtpClient->OnFtpInfo;
        pane.FtpClient->OnFtpInfo = [this](QObject* sender, FtpInfo info, const QString& text) {
            if (info == fiSent) {
                Commands.append(text.trimmed());
                Statuses.append(FPane.StatusPanel0->Text());
            }
            if (FInner)
                FInner(sender, info, text);
        };
    }
    ~CommandTap() { FPane.FtpClient->OnFtpInfo = FInner; }
    void Clear() {
        Commands.clear();
        Statuses.clear();
    }
    // The commands with each listing (PWD, TYPE A, PORT, LIST) shown as "listing".
    QStringList Steps() const {
        QStringList steps;
        for (const QString& command : Commands) {
            if (command == "PWD")
                steps.append("listing");
            else if (command != "TYPE A" && !command.startsWith("PORT ") && command != "LIST -al")
                steps.append(command);
        }
        return steps;
    }
    QStringList Commands;
    QStringList Statuses;

private:
    PaneSession& FPane;
    TFtpInfoEvent FInner;
};
