// The toolbar under the menu bar and the Commands menu: the panes' connect and disconnect, the
// transfers both ways, stop, refresh, new folder, move, delete and the Site Manager, each with
// its key where it has one. A command that cannot run is disabled and says why.

#include "mainwindow/main.h"

#include "components/commandicons.h"
#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main_controls.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Keys of the commands; none of them is a key the window had before (F4, Backspace, Enter and
// the Delete key on a list).
const QKeySequence kTransferKey(Qt::CTRL | Qt::Key_T);
const QKeySequence kMoveKey(Qt::Key_F6);
const QKeySequence kNewFolderKey(Qt::Key_F7);
const QKeySequence kRefreshKey(Qt::Key_F5);
const QKeySequence kStopKey(Qt::Key_Escape);
const QKeySequence kDeleteKey(Qt::Key_Delete);
// How long the window's status bar says why a key did nothing.
constexpr int kRefusalShownMs = 6000;

// The icon text is what the tool bar button shows, the text what a menu shows: "Connect Left"
// under the icon, "Connect Left Pane…" in the menu. Without an icon text Qt derives one from the
// text.
QAction* NewAction(QObject* owner, const char* name, const QString& text, TCommandPicture picture,
                   const QString& iconText = QString()) {
    auto* action = new QAction(CommandIcon(picture), text, owner);
    action->setObjectName(QLatin1String(name));
    if (!iconText.isEmpty())
        action->setIconText(iconText);
    return action;
}

// A disabled command's tool tip is its reason; an enabled one's is what it does.
void Offer(QAction* action, const QString& refusal, const QString& does) {
    // An empty refusal means the command may run. The enabled state and the tool tip both come
    // from this one string, so they cannot disagree.
    action->setEnabled(refusal.isEmpty());
    action->setToolTip(refusal.isEmpty() ? does : refusal);
}

} // namespace

// Runs after BuildTransfer, which creates mnuStop, and after the panes' buttons and the context
// menus exist, since all of these are used here. The order inside matters too: actions first, then
// their keys, then the tool bar and menu that share them, then the refused keys, which copy the
// shortcuts already set.
void TfrmMain::BuildToolBar() {
    for (PaneSession* pane : {&FLocal, &FRemote}) {
        // Index 0 is the left pane and 1 the right one in both action arrays; UpdateCommands and
        // BuildCommandsMenu count on the same order.
        const int side = pane->IsLocal ? 0 : 1;
        const QString which = pane->IsLocal ? QStringLiteral("Left") : QStringLiteral("Right");
        FConnectAction[side] =
            NewAction(this, pane->IsLocal ? "tbConnectLocal" : "tbConnectRemote",
                      QStringLiteral("Connect %1 Pane…").arg(which), TCommandPicture::Connect,
                      QStringLiteral("Connect ") + which);
        FDisconnectAction[side] =
            NewAction(this, pane->IsLocal ? "tbDisconnectLocal" : "tbDisconnectRemote",
                      QStringLiteral("Disconnect %1 Pane").arg(which), TCommandPicture::Disconnect,
                      QStringLiteral("Disconnect ") + which);
        // The action presses the pane's own button, so both take the same path, and a click on a
        // disabled button does nothing.
        connect(FConnectAction[side], &QAction::triggered, this,
                [pane] { pane->ConnectButton->click(); });
        connect(FDisconnectAction[side], &QAction::triggered, this,
                [pane] { pane->DisconnectButton->click(); });
    }
    mnuRefresh = NewAction(this, "mnuRefresh", QStringLiteral("Refresh"), TCommandPicture::Refresh);
    mnuTransfer =
        NewAction(this, "mnuTransfer", QStringLiteral("Transfer"), TCommandPicture::TransferRight);
    mnuTransferRight = NewAction(this, "mnuTransferRight", QStringLiteral("Transfer Left → Right"),
                                 TCommandPicture::TransferRight, QStringLiteral("Left → Right"));
    mnuTransferLeft = NewAction(this, "mnuTransferLeft", QStringLiteral("Transfer Right → Left"),
                                TCommandPicture::TransferLeft, QStringLiteral("Right → Left"));
    mnuMove = new QAction(QStringLiteral("Move…"), this);
    mnuMove->setObjectName(QStringLiteral("mnuMove"));
    mnuNewFolder = NewAction(this, "mnuNewFolder", QStringLiteral("New Folder…"),
                             TCommandPicture::NewFolder, QStringLiteral("New Folder"));
    mnuDelete = NewAction(this, "mnuDelete", QStringLiteral("Delete"), TCommandPicture::Delete);
    BuildCompareCommands();
    mnuStop->setIcon(CommandIcon(TCommandPicture::Stop));
    SiteManager1->setIcon(CommandIcon(TCommandPicture::SiteManager));

    mnuTransfer->setShortcut(kTransferKey);
    mnuMove->setShortcut(kMoveKey);
    mnuNewFolder->setShortcut(kNewFolderKey);
    mnuRefresh->setShortcut(kRefreshKey);
    mnuStop->setShortcut(kStopKey);
    // The Delete key keeps its own way (its release on a list, with a selection); the menus
    // only show it.
    mnuDelete->setShortcut(kDeleteKey);
    // With this context the key acts only while a widget that holds the action has the focus, so
    // the window as a whole does not answer Delete.
    mnuDelete->setShortcutContext(Qt::WidgetShortcut);
    // The context menus show the keys of their items; the menus are not where the keys act.
    popTransfer->setShortcut(kTransferKey);
    popRefresh->setShortcut(kRefreshKey);
    popRefresh2->setShortcut(kRefreshKey);
    popNewFolder->setShortcut(kNewFolderKey);
    for (const char* name : {"popMove", "popDelete"}) {
        // Both items must already exist under the window with these object names, as the result is
        // used at once.
        QAction* item = findChild<QAction*>(QLatin1String(name));
        item->setShortcut(QLatin1String(name) == QLatin1String("popMove") ? kMoveKey : kDeleteKey);
        item->setShortcutContext(Qt::WidgetShortcut);
    }
    // F5, F7 and Ctrl+T also belong to the window-wide actions above. If these copies were
    // window-wide as well, Qt would find the key ambiguous and trigger neither action.
    for (QAction* item : {popTransfer, popRefresh, popRefresh2, popNewFolder})
        item->setShortcutContext(Qt::WidgetShortcut);
    FPopupCommand->setToolTipsVisible(true);
    FPopupView->setToolTipsVisible(true);

    connect(mnuTransfer, &QAction::triggered, this, &TfrmMain::popTransferClick);
    connect(mnuTransferRight, &QAction::triggered, this,
            [this] { StartTransfer(TransferDirection::LocalToRemote); });
    connect(mnuTransferLeft, &QAction::triggered, this,
            [this] { StartTransfer(TransferDirection::RemoteToLocal); });
    connect(mnuMove, &QAction::triggered, this, &TfrmMain::popMoveClick);
    connect(mnuNewFolder, &QAction::triggered, this, &TfrmMain::popNewFolderClick);
    connect(mnuDelete, &QAction::triggered, this, &TfrmMain::popDeleteClick);
    // Refresh has no handler of its own here: it triggers the context menu's item, so whatever
    // popRefresh is connected to serves both.
    connect(mnuRefresh, &QAction::triggered, popRefresh, &QAction::trigger);

    FToolBar = new QToolBar(QStringLiteral("Commands"), this);
    FToolBar->setObjectName(QStringLiteral("ToolBar1"));
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FToolBar->setIconSize(QSize(24, 24));
    FToolBar->addAction(FConnectAction[0]);
    FToolBar->addAction(FDisconnectAction[0]);
    FToolBar->addAction(FConnectAction[1]);
    FToolBar->addAction(FDisconnectAction[1]);
    FToolBar->addSeparator();
    FToolBar->addAction(mnuRefresh);
    FToolBar->addAction(mnuTransferRight);
    FToolBar->addAction(mnuTransferLeft);
    FToolBar->addAction(mnuStop);
    FToolBar->addSeparator();
    FToolBar->addAction(mnuNewFolder);
    FToolBar->addAction(mnuDelete);
    FToolBar->addSeparator();
    FToolBar->addAction(mnuCompare);
    FToolBar->addSeparator();
    FToolBar->addAction(SiteManager1);
    addToolBar(Qt::TopToolBarArea, FToolBar);
    // Each button is named after its action, so the one for mnuRefresh becomes "tb_mnuRefresh".
    for (QAction* action : FToolBar->actions()) {
        if (QWidget* button = FToolBar->widgetForAction(action))
            button->setObjectName(QStringLiteral("tb_") + action->objectName());
    }

    // The menu takes the same action objects as the tool bar, so one change of state or tool tip
    // shows in both places.
    BuildCommandsMenu();
    FWindowStatus = statusBar();
    FWindowStatus->setObjectName(QStringLiteral("StatusBar1"));
    for (PaneSession* pane : {&FLocal, &FRemote}) {
        pane->SummaryPanel = new QLabel(FWindowStatus);
        pane->SummaryPanel->setObjectName(pane->IsLocal ? QStringLiteral("LocalSummary")
                                                        : QStringLiteral("RemoteSummary"));
        // Each pane's summary stands under its own column.
        FWindowStatus->addWidget(pane->SummaryPanel, 1);
    }
    // The direction is worked out when the key is pressed, from the pane active at that moment, as
    // popTransferClick does for the command itself.
    BindRefusedKey(mnuTransfer, [this] {
        return TransferRefusalText(&ActivePane() == &FRemote ? TransferDirection::RemoteToLocal
                                                             : TransferDirection::LocalToRemote);
    });
    BindRefusedKey(mnuMove, [this] { return MoveRefusalText(); });
    BindRefusedKey(mnuNewFolder, [this] { return NewFolderRefusalText(); });

    // The number of selected entries is one of the facts the refusals are built from, so a change
    // of selection can turn commands on or off.
    for (PaneSession* pane : {&FLocal, &FRemote})
        connect(pane->View->SelectionModel(), &QItemSelectionModel::selectionChanged, this,
                &TfrmMain::UpdateCommands);
    // The active pane follows the focus: Transfer, Move and New Folder act on it.
    FFocusFollow = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateCommands(); });
    // Earlier calls returned at once because there was no tool bar yet; this is the first pass
    // that sets the commands, and it also switches off the refused keys of those that can run.
    UpdateCommands();
}

void TfrmMain::BuildCommandsMenu() {
    auto* menu = new QMenu(QStringLiteral("&Commands"), this);
    menu->setObjectName(QStringLiteral("mnuCommands"));
    menu->menuAction()->setObjectName(QStringLiteral("mnuCommands"));
    menu->setToolTipsVisible(true);
    menu->addAction(mnuTransfer);
    menu->addAction(mnuTransferRight);
    menu->addAction(mnuTransferLeft);
    menu->addAction(mnuStop);
    menu->addSeparator();
    menu->addAction(mnuRefresh);
    menu->addAction(mnuNewFolder);
    menu->addAction(mnuMove);
    menu->addAction(mnuDelete);
    menu->addSeparator();
    menu->addAction(mnuCompare);
    menu->addAction(mnuSelectDifferences);
    menu->addSeparator();
    for (int side = 0; side < 2; ++side) {
        menu->addAction(FConnectAction[side]);
        menu->addAction(FDisconnectAction[side]);
    }
    // After the Server menu: the menus of the description keep their places.
    QMenu* tools = menuBar()->findChild<QMenu*>(QStringLiteral("mnuTools"));
    // The menu goes in directly before mnuTools, which must already be in the menu bar under that
    // name.
    menuBar()->insertMenu(tools->menuAction(), menu);
    // Qt menus hide their items' tool tips by default, and here the tool tip carries the reason
    // why an item is disabled.
    for (QMenu* each : menuBar()->findChildren<QMenu*>())
        each->setToolTipsVisible(true);
}

// A disabled action does not answer its shortcut, so a second shortcut on the same key speaks for
// it. UpdateCommands keeps the two opposite: with both enabled the key would be ambiguous and
// neither would act. The action needs its shortcut before this call, and UpdateCommands has to run
// afterwards, because a new QShortcut starts enabled.
void TfrmMain::BindRefusedKey(QAction* action, const std::function<QString()>& reason) {
    auto* key = new QShortcut(action->shortcut(), this);
    key->setObjectName(action->objectName() + QStringLiteral("Refused"));
    connect(key, &QShortcut::activated, this, [this, reason] {
        const QString why = reason();
        // The reason is asked afresh at the key press and may have gone since the last
        // UpdateCommands; then there is nothing to say.
        if (why.isEmpty())
            return;
        FWindowStatus->showMessage(why, kRefusalShownMs);
        // The text and the function that gave it are kept so that UpdateCommands can take the
        // message down once the reason no longer holds.
        FShownRefusal = why;
        FShownRefusalReason = reason;
    });
    FRefusedKeys.append({action, key});
}

// A snapshot of one pane for the refusal functions. The values are given by position, so their
// order has to match the fields of TPaneFacts.
TPaneFacts TfrmMain::Facts(const PaneSession& pane) const {
    // The disconnect button is on from Connect until the session ends: logging in counts.
    return {pane.DisconnectButton->isEnabled(), pane.Activity, pane.View->SelCount(),
            pane.FtpClient->Busy()};
}

QString TfrmMain::TransferRefusalText(TransferDirection direction) {
    const bool fromLeft = direction == TransferDirection::LocalToRemote;
    const PaneSession& source = fromLeft ? FLocal : FRemote;
    // A running transfer, delete walk or queue all count here, so the refusal function learns of
    // each of them through the one flag.
    return TransferRefusal(Facts(source), Facts(*source.Other), fromLeft, StoppableWalkRunning());
}

QString TfrmMain::MoveRefusalText() {
    const PaneSession& pane = ActivePane();
    return MoveRefusal(Facts(pane), pane.IsLocal, StoppableWalkRunning());
}

QString TfrmMain::NewFolderRefusalText() {
    const PaneSession& pane = ActivePane();
    // Only the transfer walk is passed here, not the delete walk or the queue, unlike for
    // Transfer, Move and Delete. What the pane itself is doing still arrives through its facts.
    return NewFolderRefusal(Facts(pane), pane.IsLocal, WalkRunning());
}

// Works out every command's state again from the panes as they are now. It runs on each change of
// selection or focus and at the end of UpdateStopControls, so the start or end of a walk or of the
// queue passes through here too.
void TfrmMain::UpdateCommands() {
    if (!FToolBar)
        return;
    const bool fromLeft = &ActivePane() == &FLocal;
    const QString pane = fromLeft ? QStringLiteral("left") : QStringLiteral("right");
    Offer(
        mnuTransfer,
        TransferRefusalText(fromLeft ? TransferDirection::LocalToRemote
                                     : TransferDirection::RemoteToLocal),
        QStringLiteral("Copy the selection of the %1 pane into the other pane's folder").arg(pane));
    Offer(mnuTransferRight, TransferRefusalText(TransferDirection::LocalToRemote),
          QStringLiteral("Copy the left pane's selection into the right pane's folder"));
    Offer(mnuTransferLeft, TransferRefusalText(TransferDirection::RemoteToLocal),
          QStringLiteral("Copy the right pane's selection into the left pane's folder"));
    Offer(mnuMove, MoveRefusalText(),
          QStringLiteral("Move the selection of the %1 pane into another folder").arg(pane));
    const PaneSession& active = ActivePane();
    Offer(mnuDelete, DeleteRefusal(Facts(active), active.IsLocal, StoppableWalkRunning()),
          QStringLiteral("Delete the selection of the %1 pane").arg(pane));
    const QString newFolder = NewFolderRefusalText();
    Offer(mnuNewFolder, newFolder, QStringLiteral("Create a folder in the %1 pane").arg(pane));
    // Refresh is offered under the same conditions as New Folder, so it shares the refusal text,
    // and the tool tip of a disabled Refresh is New Folder's reason.
    Offer(mnuRefresh, newFolder, QStringLiteral("List the %1 pane's folder again").arg(pane));
    Offer(mnuCompare, CompareRefusalText(),
          QStringLiteral("Mark each entry of both panes as the same as, different from, newer "
                         "than the other pane's, or only here"));
    Offer(mnuSelectDifferences, SelectDifferencesRefusalText(),
          QStringLiteral("Select the entries of both panes that are not the same"));
    for (PaneSession* each : {&FLocal, &FRemote}) {
        const int side = each->IsLocal ? 0 : 1;
        // The pane's buttons hold the state and the actions follow them: the connect action takes
        // over only the tool tip, the disconnect action only whether it is enabled.
        FConnectAction[side]->setToolTip(each->ConnectButton->toolTip());
        FDisconnectAction[side]->setEnabled(each->DisconnectButton->isEnabled());
    }
    // Exactly one of each pair is enabled: the action when the command can run, otherwise the key
    // that tells why it cannot.
    for (const auto& [action, key] : FRefusedKeys)
        key->setEnabled(!action->isEnabled());
    // The message goes early only if it is still the one on show and its reason has changed. If an
    // empty selection was the reason, selecting an entry leads here and clears it before the 6
    // seconds are over. A later message from elsewhere is left alone. The test for an empty text
    // comes first because FShownRefusalReason is not set until a refusal has been shown, and
    // calling it unset would throw.
    if (!FShownRefusal.isEmpty() && FWindowStatus->currentMessage() == FShownRefusal &&
        FShownRefusalReason() != FShownRefusal) {
        FWindowStatus->clearMessage();
        FShownRefusal.clear();
    }
}
