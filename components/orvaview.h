#pragma once

// TOrvaListView: the list view of both panes. One item model and one selection shown through
// two views (an icon/list view and a details view); the view style picks which one is visible.

#include <QCollator>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QItemSelection;
class QItemSelectionRange;
class QItemSelectionModel;
class QDropEvent;
class QListView;
class QMenu;
class QTreeView;
class TOrvaListModel;
class TOrvaIconsView;
class TOrvaDetailsView;

using TNotifyEvent = std::function<void(QObject* Sender)>;

// One entry of the list: the caption (column 0), the sub-item texts (column k is sub-item k - 1)
// and the index into the image lists (-1: no image).
struct TOrvaListItem {
    QString Caption;
    QStringList SubItems;
    int ImageIndex = -1;
    // The picture drawn when it is not the image index's (-1: the image index's). Sorting and
    // every reader of the kind go by ImageIndex.
    int PictureIndex = -1;
    // The row's background (invalid: the view's own).
    QColor Tint;
};

// The text an item shows in a column: the caption for 0, sub-item column - 1 otherwise, empty
// when the item has no such sub-item.
QString OrvaItemText(const TOrvaListItem& item, int column);

// The sort comparison of the list (negative, zero or positive, like a three-way compare):
// - TextOnly: the column's texts, reversed when descending.
// - not TextOnly: image indexes first (first's minus second's, whatever the direction); on equal
//   indexes the column's texts, reversed when descending for column 0 only - other columns
//   always compare ascending inside an image group.
// Texts are compared by the collator (locale-aware, case-sensitive); sizes and dates are texts.
// The list sorts with the collator of the default QLocale, which under the C locale is plain
// code-point order.
int CompareListItems(const TOrvaListItem& first, const TOrvaListItem& second, int column,
                     bool ascending, bool textOnly, const QCollator& collator);

// The MIME type of a drag of entries from one list to another. The drag's source widget tells
// which list the entries come from; where a drop has no source widget, its data (the source
// list's Tag as decimal text) names a list of the same window.
inline constexpr char OrvaEntriesMimeType[] = "application/x-orvafxp-entries";

// The four view styles; the numbers are the style values the view menu shows.
enum TViewStyle : quint8 { vsLargeIcons = 0, vsSmallIcons = 1, vsList = 2, vsDetails = 3 };

// Called with the dropped local file paths (in the order the drop carried them) and the drop
// point in the control's coordinates. The list is only valid during the call.
using TFileDropEvent = std::function<void(const QStringList& Files, int X, int Y)>;
using TColumnClickEvent = std::function<void(QObject* Sender, int Column)>;
// Key is the typed character (Backspace is 8, Enter 13); set it to QChar(0) to consume the key.
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;
using TMouseEvent = std::function<void(QObject* Sender, Qt::MouseButton Button,
                                       Qt::KeyboardModifiers Shift, int X, int Y)>;
// Source is the TOrvaListView the drag started from (nullptr for a drag from elsewhere).
// Accept comes in true; the handler sets it false to refuse the drop.
using TDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int X, int Y, bool& Accept)>;
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;

class TOrvaListView : public QWidget {
    Q_OBJECT
public:
    // Starts in the Details style, empty, multi-selection on, AutoSort and AcceptFiles off.
    explicit TOrvaListView(QWidget* owner = nullptr);
    ~TOrvaListView() override;

    // --- Sorting -------------------------------------------------------------------------

    // Sorts the items by CompareListItems with the given column (0 caption, k > 0 sub-item
    // k - 1) and direction; remembers textOnly for Resort. Does not touch the header-click
    // state (sort column and direction). A negative column does nothing. The selection and
    // the focused item follow their items.
    void SortByColumn(int column, bool ascending, bool textOnly);
    // With AutoSort on, sorts again by the last header-click column and direction and the
    // last textOnly; otherwise nothing.
    void Resort();

    // A header click fires OnColumnClick; with AutoSort on it then sorts by that column
    // (ascending, or the other way round when it is the column sorted last) and fires
    // OnAfterSort.
    bool AutoSort() const { return FAutoSort; }
    void SetAutoSort(bool value) { FAutoSort = value; }
    // The header-click state: the column sorted last (-1 none) and the next direction.
    int SortColumn() const { return FSortColumn; }
    bool SortAscending() const { return FSortAscending; }
    TNotifyEvent OnAfterSort;
    TColumnClickEvent OnColumnClick;

    // --- Columns ---------------------------------------------------------------------------

    // Appends a column (the Details style shows it); returns its index.
    int AddColumn(const QString& caption, int width, Qt::Alignment alignment = Qt::AlignLeft);
    int ColumnCount() const;
    QString ColumnCaption(int column) const;
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    // Shows or hides a column of the Details style; a hidden column's width reads 0.
    void SetColumnVisible(int column, bool visible);
    bool ColumnVisible(int column) const;
    // Sets every column's width to fit its widest item text (icon and margins included for the
    // caption column); header captions do not count.
    void AutoSizeColumns();

    // --- Items -----------------------------------------------------------------------------

    // Suspend and resume drawing and model notifications; calls nest. Items added or removed
    // between them reach the views as one reset at the outermost EndUpdate, so filling a
    // list with 100,000 entries costs one layout. The selection is cleared by such a reset.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }

    // Removes every item (and so the selection).
    void Clear();
    // Appends an item and returns its index; pictureIndex as in TOrvaListItem.
    int AddItem(const QString& caption, const QStringList& subItems, int imageIndex,
                int pictureIndex = -1);
    int ItemCount() const;
    // Read access to item i (0 <= i < ItemCount()), in the order the list shows them.
    const TOrvaListItem& Item(int index) const;
    QString ItemCaption(int index) const;
    QStringList ItemSubItems(int index) const;
    int ItemImageIndex(int index) const;
    // The picture item i shows: its PictureIndex, or its image index when that is -1.
    int ItemPictureIndex(int index) const;
    // Changes an item's caption in place.
    void SetItemCaption(int index, const QString& caption);
    // Column `column` (> 0) of item i shows texts[i], of items past the list's end nothing;
    // one change notice for the whole column.
    void SetColumnTexts(int column, const QStringList& texts);
    // Item i's background becomes tints[i]; items past the list's end get none.
    void SetItemTints(const QList<QColor>& tints);

    // The item under a point in the control's coordinates, -1 for none.
    int ItemAt(int x, int y) const;
    int ItemAt(const QPoint& point) const { return ItemAt(point.x(), point.y()); }
    // How many rows fit at once: the Details and List styles' own figure, 0 in the icon styles.
    int VisibleRowCount() const;

    // --- Selection -------------------------------------------------------------------------

    bool MultiSelect() const;
    void SetMultiSelect(bool value);
    int SelCount() const;
    bool Selected(int index) const;
    // Selects or deselects one item; the cost grows with the number of separate selected
    // runs, so use SetSelectedIndices to select many scattered items.
    void SetSelected(int index, bool value);
    // Replaces the whole selection by the given items (out-of-range indices are ignored).
    void SetSelectedIndices(const QList<int>& indices);
    // Indices of the selected items, in list order.
    QList<int> SelectedIndices() const;
    // The first selected item in list order, -1 for none.
    int FirstSelected() const;
    QStringList SelectedCaptions() const;
    void SelectAll();
    void ClearSelection();
    // Every item flips its selection.
    void InvertSelection();
    // The item with the keyboard focus (the current item), -1 for none.
    int ItemFocused() const;
    void SetItemFocused(int index);
    // True while the keyboard focus is in this control (the pane's list is the active control).
    bool Focused() const;

    // --- Look --------------------------------------------------------------------------------

    TViewStyle ViewStyle() const { return FViewStyle; }
    void SetViewStyle(TViewStyle value);
    // Snaps the icons to the grid again (in the icon styles; harmless otherwise).
    void LineUpIcons();
    // The pictures for image index i: small for the Small Icons, List and Details styles, large
    // for Large Icons. The lists are copied.
    void SetSmallImages(const QList<QPixmap>& images);
    void SetLargeImages(const QList<QPixmap>& images);
    // The mouse cursor over the items (Qt::WaitCursor for a busy pane, Qt::ArrowCursor back).
    Qt::CursorShape Cursor() const { return FCursor; }
    void SetCursor(Qt::CursorShape shape);
    // A free number the owner uses to tell controls apart (a drag's source, for one).
    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }
    // The menu a right click opens (nullptr: none). Not owned.
    QMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }

    // --- Events ------------------------------------------------------------------------------

    // A left double click anywhere in the items area (after the click has set the selection).
    TNotifyEvent OnDblClick;
    // A typed character, before the list handles it (see TKeyPressEvent).
    TKeyPressEvent OnKeyPress;
    // Any mouse button pressed over the items, after the press has updated the selection and
    // before a right click opens the popup menu.
    TMouseEvent OnMouseDown;
    // Dragging selected items starts a drag at once; another TOrvaListView receiving it asks
    // OnDragOver (no handler: refused) and calls OnDragDrop on the drop.
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

    // --- Files dropped from other programs --------------------------------------------------

    // When on, drops of local files (file URLs) from other programs are accepted and reported
    // through OnFileDrop; when off they are refused.
    bool AcceptFiles() const { return FAcceptFiles; }
    void SetAcceptFiles(bool value) { FAcceptFiles = value; }
    TFileDropEvent OnFileDrop;

    // The two views over the model, for the owner's layout tweaks and for tests; the one shown
    // depends on ViewStyle.
    QAbstractItemView* CurrentView() const;
    QListView* IconsView() const;
    QTreeView* DetailsView() const;
    QItemSelectionModel* SelectionModel() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    template <class> friend class TOrvaViewT;
    void ColumnClick(int column);
    void ApplyIconsStyle();
    void UpdateUniformItemSize();
    // A drag entering, moving over or dropped on a view; returns whether it is accepted.
    bool HandleDrag(QDropEvent* event, QWidget* viewport, bool drop);
    void ReplaceSelection(const QItemSelection& selection);
    // Rows top to bottom, every column.
    QItemSelectionRange RowRange(int top, int bottom) const;

    TOrvaListModel* FModel = nullptr;
    TOrvaIconsView* FIconsView = nullptr;
    TOrvaDetailsView* FDetailsView = nullptr;
    TViewStyle FViewStyle = vsDetails;
    int FUpdateCount = 0;
    bool FUniformPending = false;
    bool FUpdatesWereEnabled = true;
    bool FAutoSort = false;
    bool FAcceptFiles = false;
    int FSortColumn = -1;
    bool FSortAscending = true;
    bool FTextOnly = false;
    int FTag = 0;
    Qt::CursorShape FCursor = Qt::ArrowCursor;
    QMenu* FPopupMenu = nullptr;
};
