// The window's site commands: the Preferences dialog, the Site Manager, and the Server menu's
// Add Site and Save Path for each pane.

#include "mainwindow/main.h"

#include "mainwindow/main_controls.h"
#include "sites/pref.h"
#include "sites/prompt.h"
#include "sites/settings.h"
#include "sites/site.h"

#include <QAction>
#include <QLabel>

// Ties the site menu entries to the dialogs and helpers behind them, handing each the window's one
// settings object and prompt. Add Site and Save Path use one handler each for both panes, with the
// pane bound in the lambda. A name that comes back from adding a site is kept in the pane, and a
// path saved later goes under that name.
void TfrmMain::BindSiteCommands() {
    connect(mnuPreferences, &QAction::triggered, this, &TfrmMain::mnuPreferencesClick);
    connect(SiteManager1, &QAction::triggered, this, &TfrmMain::SiteManager1Click);
    connect(mnuAddLocalSite, &QAction::triggered, this, [this] { mnuAddSiteClick(FLocal); });
    connect(mnuAddRemoteSite, &QAction::triggered, this, [this] { mnuAddSiteClick(FRemote); });
    connect(mnuSaveLocalPath, &QAction::triggered, this, [this] { mnuSavePathClick(FLocal); });
    connect(mnuSaveRemotePath, &QAction::triggered, this, [this] { mnuSavePathClick(FRemote); });
    FHiddenSiteManager = new TfrmSite(*FFiles, *FPrompt, this);
    FHiddenSiteManager->setObjectName(QStringLiteral("frmSiteHidden"));
}

void TfrmMain::mnuPreferencesClick() {
    TfrmPref dialog(*FFiles, *FPrompt, this);
    FPrompt->RunModal(dialog);
    RestartKeepAlives();
    // The runner holds its own options, and starting the queue changes only the skip list in them,
    // so new retry and simultaneous settings reach it here.
    ApplyQueueOptions();
}

void TfrmMain::SiteManager1Click() {
    TfrmSite dialog(*FFiles, *FPrompt, this);
    // The pane's name is looked up at each call, not fixed when the dialog opens.
    dialog.SetConnector({[this](const QString& site) { return ConnectActivePaneToSite(site); },
                         [this] {
                             return ActivePane().IsLocal ? QStringLiteral("left pane")
                                                         : QStringLiteral("right pane");
                         }});
    FPrompt->RunModal(dialog);
}

void TfrmMain::mnuAddSiteClick(PaneSession& pane) {
    const QString name = AddSiteFromPane(*FFiles, *FPrompt, this, *pane.FtpClient);
    if (name.isEmpty())
        return;
    pane.SiteName = name;
    pane.HeaderPanel->setText(name);
}

void TfrmMain::mnuSavePathClick(PaneSession& pane) {
    SaveSitePath(*FFiles, *FPrompt, this, pane.SiteName, pane.PathCombo->currentText());
}
