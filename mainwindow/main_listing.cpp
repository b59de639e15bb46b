// Listings shown in the panes' lists, the navigation between folders and the lists' context
// menus.

#include "mainwindow/main.h"

#include "components/icons.h"
#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/deletewalk.h"
#include "mainwindow/main_controls.h"

#include <QAction>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace {

// The records in the order the list shows their items: an item is matched by its image and
// caption, records of the same image and name keeping their listing order.
QList<TListedEntry> EntriesInListOrder(const QList<TListedEntry>& listed,
                                       const TOrvaListView& list) {
    QHash<QPair<int, QString>, QList<int>> byItem;
    for (int i = 0; i < listed.size(); ++i)
        byItem[{EntryImageIndex(listed[i].Kind), listed[i].Name}].append(i);
    QList<TListedEntry> ordered;
    ordered.reserve(list.ItemCount());
    for (int row = 0; row < list.ItemCount(); ++row) {
        QList<int>& candidates = byItem[{list.ItemImageIndex(row), list.ItemCaption(row)}];
        if (!candidates.isEmpty())
            ordered.append(listed[candidates.takeFirst()]);
    }
    return ordered;
}

} // namespace

void TfrmMain::ListingDone(PaneSession& pane) {
    // The listing that ends a walk: its report is the line after it.
    FlushReports(pane);
    FillPaneFromListing(pane);
}

void TfrmMain::FillPaneFromListing(PaneSession& pane) {
    FillPaneFromLines(pane, pane.FtpClient->ListingLines());
}

void TfrmMain::FillPaneFromLines(PaneSession& pane, const QStringList& lines) {
    TFtp& ftp = *pane.FtpClient;
    TOrvaListView& list = *pane.View;
    const bool showLinks = ShowLinks();

    // A PWD reply without a quoted path leaves no folder; the root is the honest guess.
    if (ftp.InitialDirectory().isEmpty())
        ftp.SetInitialDirectory(QStringLiteral("/"));
    pane.PathCombo->setEditText(ftp.InitialDirectory());

    ClearCompareMarks();
    // One reset and one sort for the whole listing, whatever its length.
    list.BeginUpdate();
    const TViewStyle style = list.ViewStyle();
    list.SetViewStyle(vsList);
    pane.PropertyRecords.clear();
    list.Clear();
    list.SetAutoSort(false);

    // Some NT servers list in the UNIX layout behind a Windows SYST reply; their listing
    // starts "-rwxrwxrwx   1 owner    group    ...".
    if (!lines.isEmpty() && ftp.ServerType() == ftpstWinNT &&
        lines.first().contains(QLatin1String("owner")))
        ftp.SetServerType(ftpstUNIX);

    const QLocale locale;
    QList<TListedEntry> listed;
    const bool mlsd = ftp.ListingIsMlsd();
    const bool properties =
        mlsd || ftp.ServerType() == ftpstDefault || ftp.ServerType() == ftpstUNIX;
    TListingReader reader(ftp.ServerType(), mlsd, ftp.ServerUtcOffsetMinutes());
    for (const QString& line : lines) {
        std::optional<TListedEntry> entry = reader.Read(line);
        if (!entry || !IsUsableEntryName(entry->Name) ||
            (!showLinks && entry->Kind == TEntryKind::Link))
            continue;
        if (properties)
            pane.PropertyRecords.append(PropertyRecord(entry->Name, entry->Size, entry->Date,
                                                       entry->Owner, entry->Group,
                                                       entry->Permissions + QLatin1Char(' ')));
        // A link is drawn as a folder only once it is known to lead to one.
        const int picture =
            entry->Kind == TEntryKind::Link &&
                    !IsFolderLink(pane.FolderLinks, ftp.InitialDirectory(), entry->Name, line)
                ? int(iiLinkedDocument)
                : -1;
        list.AddItem(entry->Name, {SizeText(entry->Size, locale), entry->Date},
                     EntryImageIndex(entry->Kind), picture);
        listed.append(std::move(*entry));
    }
    const int added = int(listed.size());

    list.SetViewStyle(style);
    list.SortByColumn(0, true, false);
    pane.Entries = EntriesInListOrder(listed, list);
    FitColumns(list);
    list.EndUpdate();
    HandOverListing(pane, added);
}

void TfrmMain::HandOverListing(PaneSession& pane, int entryCount) {
    FTransfer->ListingDone(*pane.WalkSide);
    // A Local pane's listing of a transfer to Remote is of the source folder; one of a
    // transfer to Local is of the target folder just entered; the Remote pane the other way.
    const TransferDirection fromThisPane =
        pane.IsLocal ? TransferDirection::LocalToRemote : TransferDirection::RemoteToLocal;
    const TransferDirection intoThisPane =
        pane.IsLocal ? TransferDirection::RemoteToLocal : TransferDirection::LocalToRemote;
    switch (ChooseListingHandOver(pane.IsLocal, FLocal.Activity, FRemote.Activity, entryCount)) {
    case ListingHandOver::Idle: {
        const bool deleteReturned = DeleteWalkOn(pane);
        MarkPaneIdle(pane);
        if (deleteReturned)
            FDeleteWalk->Finished();
        break;
    }
    case ListingHandOver::QueueFolderForDelete:
        if (DeleteWalkOn(pane))
            FDeleteWalk->QueueFolderForDelete();
        else
            MarkPaneIdle(pane);
        break;
    case ListingHandOver::MakeTargetDirectory:
    case ListingHandOver::SkipEmptySourceFolder:
        FTransfer->SourceFolderListed(fromThisPane, entryCount);
        break;
    case ListingHandOver::QueueListedFolder:
        FTransfer->QueueListedFolder(intoThisPane);
        break;
    }
}

void TfrmMain::FitColumns(TOrvaListView& list) {
    list.AutoSizeColumns();
    const TColumnWidths measured{list.ColumnWidth(0), list.ColumnWidth(1), list.ColumnWidth(2)};
    // The compare column keeps its fitted width (0 while hidden); the name takes the rest.
    const TColumnWidths fitted = FitColumnWidths(measured, list.VisibleRowCount(), list.ItemCount(),
                                                 list.width() - list.ColumnWidth(kCompareColumn));
    list.SetColumnWidth(0, fitted.Name);
    list.SetColumnWidth(1, fitted.Size);
    list.SetColumnWidth(2, fitted.Date);
}

void TfrmMain::ListDblClick(PaneSession& pane) {
    const int first = pane.View->FirstSelected();
    if (first < 0)
        return;
    if (pane.View->ItemImageIndex(first) == iiDocument) {
        StartTransfer(pane.IsLocal ? TransferDirection::LocalToRemote
                                   : TransferDirection::RemoteToLocal);
        return;
    }
    const QString caption = pane.View->ItemCaption(first);
    ChangePaneDirectory(pane, caption);
    if (pane.View->ItemImageIndex(first) == 1 && pane.Activity == paChangingDirectory)
        pane.EnteringLink = EnsureTrailingSeparator(pane.PathCombo->currentText()) + caption;
}

void TfrmMain::ListKeyPress(PaneSession& pane, QChar& key) {
    if (key == QChar(27) && StoppableWalkRunning()) {
        key = QChar(0);
        StopWalks();
        return;
    }
    if (key != QChar(8) || pane.Activity != paIdle)
        return;
    key = QChar(0);
    ChangePaneDirectory(pane, QStringLiteral(".."));
}

void TfrmMain::PathKeyPress(PaneSession& pane, QChar& key) {
    if (key != QChar(13))
        return;
    key = QChar(0);
    ChangePaneDirectory(pane, pane.PathCombo->currentText());
}

void TfrmMain::PathDropDown(PaneSession& pane) {
    TPathCombo* combo = pane.PathCombo;
    const QString text = combo->currentText();
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(PathAncestors(text));
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

void TfrmMain::PathClick(PaneSession& pane) {
    if (pane.Activity != paIdle)
        return;
    ChangePaneDirectory(pane, pane.PathCombo->currentText());
}

void TfrmMain::ListMouseDown(PaneSession& pane, Qt::MouseButton button, QPoint at) {
    ActivatePane(pane);
    // A right click on empty space is about the list itself, as in file managers: the
    // selection goes, and the list's own menu opens.
    if (button == Qt::RightButton && pane.View->ItemAt(at) < 0)
        pane.View->ClearSelection();
    const bool command = button == Qt::RightButton && pane.View->SelCount() > 0;
    pane.View->SetPopupMenu(command ? FPopupCommand : FPopupView);
}

void TfrmMain::PopupCommandPopup() {
    popTransfer->setEnabled(FLocal.Activity == paIdle && FRemote.Activity == paIdle &&
                            !WalkRunning());
    // Grey says nothing by itself: the tool tip says what is missing.
    const QString why =
        TransferRefusalText(&ActivePane() == &FRemote ? TransferDirection::RemoteToLocal
                                                      : TransferDirection::LocalToRemote);
    popTransfer->setToolTip(popTransfer->isEnabled() || why.isEmpty()
                                ? QStringLiteral("Copy the selection into the other pane's folder")
                                : why);
}

void TfrmMain::PopupViewPopup() {
    PaneSession& pane = ActivePane();
    for (QAction* item : {popNewFolder, popChangeFolder, popRefresh2})
        item->setEnabled(false);
    for (QAction* item : popViewStyle)
        item->setChecked(false);
    popViewStyle[pane.View->ViewStyle()]->setChecked(true);
    if (pane.Activity == paIdle) {
        for (QAction* item : {popNewFolder, popChangeFolder, popRefresh2})
            item->setEnabled(true);
    }
    const QString why = NewFolderRefusal({pane.DisconnectButton->isEnabled(), pane.Activity, 0},
                                         pane.IsLocal, false);
    popNewFolder->setToolTip(
        popNewFolder->isEnabled() || why.isEmpty() ? QStringLiteral("Create a folder here") : why);
}

bool TfrmMain::ReadableSizes() const {
    return mnuReadableSizes && mnuReadableSizes->isChecked();
}

void TfrmMain::UpdateFolderSummary(PaneSession& pane) {
    if (!pane.SummaryPanel)
        return;
    const QString side = pane.IsLocal ? QStringLiteral("Left: ") : QStringLiteral("Right: ");
    pane.SummaryPanel->setText(pane.Activity == paIdle
                                   ? side + FolderSummary(pane.Entries, ReadableSizes(), locale())
                                   : QString());
}

void TfrmMain::SetActiveViewStyle(int style) {
    ActivePane().View->SetViewStyle(static_cast<TViewStyle>(style));
}

void TfrmMain::SortActive(int column) {
    PaneSession& pane = ActivePane();
    pane.View->SortByColumn(column, true, false);
    pane.Entries = EntriesInListOrder(pane.Entries, *pane.View);
}
