/*
 * Exercises TOrvaListView, a list that shows the same items through a details view and an icons
 * view with one shared selection, and covers sorting, column fitting, drops, keys, menus, batched
 * updates and pictures. Many tests are data-driven: a slot ending in _data fills a table, and the
 * slot without that ending runs once for each row of it. MakeList builds a fresh list, by default
 * from the six PaneRows, so expected row numbers refer to their order until a sort moves them.
 * Tests that need real geometry show the list and wait for its exposure. The default locale is
 * pinned for the whole run, since it decides the sort order.
 */
#include "components/icons.h"
#include "components/orvaview.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// One entry as the test tables spell it: caption, the two sub-item texts and the picture. Tables
// fill it by position, so the order of the fields matters.
struct TRow {
    QString Name;
    QString Size;
    QString Date;
    // Also the first key of a grouped sort, where lower values come first.
    int Image;
};

// Folders (0), a link (1) and files (2), deliberately out of order; "Alpha" and "a.txt" tell a
// locale-aware comparison from a code-point one.
const QList<TRow> PaneRows = {
    {"b.txt", "10", "2024", iiDocument}, {"dir", "200", "2023", iiFolder},
    {"a.txt", "9", "2025", iiDocument},  {"link", "5", "2022", iiLinkedFolder},
    {"Alpha", "0", "2021", iiFolder},    {"c.txt", "1,000", "2026", iiDocument},
};

// Builds a list without a parent, so the unique_ptr alone owns it. The captions must hold at least
// three entries, because at() asserts on a missing one; rows may be empty, which leaves a list
// with columns but no items. Items go in within one update and stay in the order given, as nothing
// sorts them here.
std::unique_ptr<TOrvaListView> MakeList(const QList<TRow>& rows = PaneRows,
                                        const QStringList& captions = {"Name", "Size", "Date"}) {
    auto list = std::make_unique<TOrvaListView>();
    list->setObjectName("Local");
    list->AddColumn(captions.at(0), 100);
    list->AddColumn(captions.at(1), 75, Qt::AlignRight);
    list->AddColumn(captions.at(2), 100);
    list->SetSmallImages(OrvaSmallImages());
    list->SetLargeImages(OrvaLargeImages());
    list->BeginUpdate();
    for (const TRow& row : rows)
        list->AddItem(row.Name, {row.Size, row.Date}, row.Image);
    list->EndUpdate();
    // The columns take 100 + 75 + 100 = 275 pixels, so a width of 400 keeps each header section in
    // reach of a simulated click.
    list->resize(400, 300);
    return list;
}

// Reads the order the list holds right now, row 0 first, so a test can compare a whole order in
// one step. The position of a caption in the result is also its row number, which some tests use
// to find an item again after a sort.
QStringList Captions(const TOrvaListView& list) {
    QStringList captions;
    for (int i = 0; i < list.ItemCount(); ++i)
        captions.append(list.ItemCaption(i));
    return captions;
}

// Reduces a comparison result to -1, 0 or 1, because the size of a text comparison's result
// carries no meaning: -7 gives 0 - 1 = -1, and 0 gives 0 - 0 = 0.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Gives the middle of the row's first cell in coordinates of the shown view's viewport. That suits
// events sent to the viewport, but ItemAt takes coordinates of the list, so callers map the point
// first. The row must already be laid out, otherwise the rectangle is not valid and the point
// means nothing.
QPoint ItemCentre(TOrvaListView& list, int row) {
    QAbstractItemView* view = list.CurrentView();
    return view->visualRect(view->model()->index(row, 0)).center();
}

} // namespace

// Lets a QVariant hold TRow, and with it QList<TRow>, which the column-fitting table stores. The
// macro specialises a template of the global namespace, so it has to stand outside the unnamed
// one.
Q_DECLARE_METATYPE(TRow)

class TestOrvaView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void columns();
    void setItemCaption();
    void columnTextsAndTintsFollowTheirItems();
    void compareListItems_data();
    void compareListItems();
    void sortByColumn_data();
    void sortByColumn();
    void sortTiesKeepEveryItem();
    void sortKeepsSelectionOnItems();
    void headerClick_data();
    void headerClick();
    void resort_data();
    void resort();
    void autoSizeColumns_data();
    void autoSizeColumns();
    void viewStylesShareSelection_data();
    void viewStylesShareSelection();
    void selectionCommands_data();
    void selectionCommands();
    void fileDrop_data();
    void fileDrop();
    void dragBetweenLists_data();
    void dragBetweenLists();
    void dropWithoutSourceNamesListByTag_data();
    void dropWithoutSourceNamesListByTag();
    void keyPress_data();
    void keyPress();
    void mouseDownAndDoubleClick();
    void popupMenuOnRightClick();
    void updateBatchesChanges();
    void endUpdateRestoresOnlyItsOwnSwitch();
    void refillWhileShown_data();
    void refillWhileShown();
    void busyCursor();
    void images_data();
    void images();
    void largeIconsElideInTheMiddle();
    void largeIconsShowWholeNameAsToolTip();
    void styleSwitchScrollsToCurrent_data();
    void styleSwitchScrollsToCurrent();

private:
    // The default locale found at the start, kept so that cleanupTestCase can put it back.
    QLocale FSavedLocale;
};

// Qt Test calls this once before the first test and cleanupTestCase once after the last, so all
// the data tables and tests run under the pinned locale.
void TestOrvaView::initTestCase() {
    // The list compares with the default locale's collation; pin one that orders letters
    // case-insensitively first, unlike code points.
    FSavedLocale = QLocale();
    // QLocale() copies the default in force, so it has to be saved before this call replaces it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestOrvaView::cleanupTestCase() {
    QLocale::setDefault(FSavedLocale);
}

void TestOrvaView::columns() {
    auto list = MakeList();
    QCOMPARE(list->ColumnCount(), 3);
    QAbstractItemModel* model = list->DetailsView()->model();
    QStringList captions;
    QList<int> widths;
    QList<int> alignments;
    for (int column = 0; column < list->ColumnCount(); ++column) {
        captions.append(model->headerData(column, Qt::Horizontal).toString());
        widths.append(list->ColumnWidth(column));
        // The mask drops the vertical flags a cell's alignment may carry; with them left in, a
        // right-aligned cell would not equal plain Qt::AlignRight.
        alignments.append(
            int(model->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignHorizontal_Mask));
    }
    QCOMPARE(captions, (QStringList{"Name", "Size", "Date"}));
    QCOMPARE(widths, (QList<int>{100, 75, 100}));
    QCOMPARE(alignments, (QList<int>{Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft}));
    // Row 1 is "dir", whose sub-items are size 200 and date 2023; sub-item n sits in model column
    // n + 1.
    QCOMPARE(model->index(1, 1).data().toString(), QString("200"));
    QCOMPARE(model->index(1, 2).data().toString(), QString("2023"));
    // Only the caption column carries the picture, the entry's image index.
    QVERIFY(!model->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!model->index(1, 1).data(Qt::DecorationRole).isValid());
    list->SetColumnWidth(1, 33);
    QCOMPARE(list->ColumnWidth(1), 33);
}

// A rename must reach the views as one change notice and leave the item in its row: "renamed"
// stays third although no sort order of these names would put it there.
void TestOrvaView::setItemCaption() {
    auto list = MakeList();
    QAbstractItemModel* model = list->DetailsView()->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    list->SetItemCaption(2, "renamed");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->index(2, 0).data().toString(), QString("renamed"));
    QCOMPARE(Captions(*list), (QStringList{"b.txt", "dir", "renamed", "link", "Alpha", "c.txt"}));
}

// A column filled after the listing (marks beside each entry) and row colours: one change notice
// each, both travel with their items through a sort, and an empty fill takes them away again.
void TestOrvaView::columnTextsAndTintsFollowTheirItems() {
    auto list = MakeList();
    list->AddColumn("Mark", 60);
    list->SetColumnVisible(3, false);
    QVERIFY(!list->ColumnVisible(3));
    // While hidden, a column reports width 0 and not the 60 it was added with.
    QCOMPARE(list->ColumnWidth(3), 0);
    list->SetColumnVisible(3, true);
    QVERIFY(list->ColumnVisible(3));
    QAbstractItemModel* model = list->DetailsView()->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // One text short: the last item ("c.txt") shows none.
    list->SetColumnTexts(3, {"m0", "m1", "m2", "m3", "m4"});
    const QColor red(200, 40, 40);
    const QColor blue(40, 40, 200);
    // The invalid colour leaves "dir" untinted, and the list is three entries short, so the last
    // three items have no tint either.
    list->SetItemTints({red, QColor(), blue});
    // One notice for the texts and one for the tints, however many rows each call touched.
    QCOMPARE(changed.count(), 2);
    // Describes one item as mark text, a slash and tint name, for example "m0/#c82828" for
    // "b.txt". It looks the row up by caption on each call, so the same call works before and
    // after a sort. The tint is read from column 1 although the mark is in column 3, which shows
    // that the colour belongs to the row and not to one cell.
    const auto row = [&](const QString& caption) {
        const int i = int(Captions(*list).indexOf(caption));
        const QVariant tint = model->index(i, 1).data(Qt::BackgroundRole);
        return model->index(i, 3).data().toString() + u'/' +
               (tint.isValid() ? tint.value<QBrush>().color().name() : QString("none"));
    };
    const QStringList before{row("b.txt"), row("dir"), row("a.txt"), row("c.txt")};
    QCOMPARE(before, (QStringList{"m0/" + red.name(), "m1/none", "m2/" + blue.name(), "/none"}));
    // This moves "b.txt" from row 0 to row 4 and "a.txt" from row 2 to row 3, so marks or tints
    // left behind at their old rows would change the strings compared next.
    list->SortByColumn(0, true, false);
    QCOMPARE((QStringList{row("b.txt"), row("dir"), row("a.txt"), row("c.txt")}), before);
    // The late column is an ordinary sub-item: "dir" had two and now has its mark as the third.
    QCOMPARE(list->ItemSubItems(int(Captions(*list).indexOf("dir"))),
             (QStringList{"200", "2023", "m1"}));
    list->SetColumnTexts(3, {});
    list->SetItemTints({});
    QCOMPARE((QStringList{row("b.txt"), row("dir"), row("a.txt"), row("c.txt")}),
             (QStringList{"/none", "/none", "/none", "/none"}));
}

// --- the comparison --------------------------------------------------------------------------

void TestOrvaView::compareListItems_data() {
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<int>("firstImage");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<int>("secondImage");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<int>("expected"); // a sign for texts, the exact value for images

    QTest::newRow("caption text ascending")
        << "apple" << 2 << "banana" << 2 << 0 << true << true << -1;
    QTest::newRow("caption text descending")
        << "apple" << 2 << "banana" << 2 << 0 << false << true << 1;
    QTest::newRow("caption tie") << "same" << 2 << "same" << 2 << 0 << true << true << 0;
    QTest::newRow("caption tie descending")
        << "same" << 0 << "same" << 0 << 0 << false << false << 0;
    QTest::newRow("text only ignores images") << "a" << 2 << "b" << 0 << 0 << true << true << -1;
    // The images decide before the texts are looked at: 0 - 2 = -2, although "z" sorts after "a".
    // The next row has the same result, so the direction does not turn the groups round.
    QTest::newRow("image first ascending") << "z" << 0 << "a" << 2 << 0 << true << false << -2;
    QTest::newRow("image first descending") << "z" << 0 << "a" << 2 << 0 << false << false << -2;
    QTest::newRow("image later in both directions")
        << "a" << 2 << "z" << 1 << 0 << false << false << 1;
    // Equal images hand over to the captions, and there the direction counts: "a" before "b" is
    // negative, descending makes it positive.
    QTest::newRow("image tie caption descending")
        << "a" << 2 << "b" << 2 << 0 << false << false << 1;
    // In a grouped comparison the direction applies to captions alone; for a sub-item "1" stays
    // before "2" even when descending is asked for.
    QTest::newRow("sub-item grouped ignores descending")
        << "1" << 2 << "2" << 2 << 1 << false << false << -1;
    QTest::newRow("sub-item grouped image first")
        << "1" << 2 << "2" << 0 << 1 << true << false << 2;
    // With text only, the direction applies to sub-items too, so the same pair as above now comes
    // out reversed.
    QTest::newRow("sub-item text only descending")
        << "1" << 2 << "2" << 2 << 1 << false << true << 1;
    // No number is parsed: the first characters decide, and "1" comes before "9".
    QTest::newRow("sizes compare as text") << "10" << 2 << "9" << 2 << 1 << true << true << -1;
    QTest::newRow("grouped size 1,000 before 200")
        << "1,000" << 2 << "200" << 2 << 1 << true << false << -1;
    // By code points "B" (66) would come before "a" (97); the collation compares the letters first
    // and gives the opposite answer.
    QTest::newRow("locale lower before next upper")
        << "apple" << 2 << "Banana" << 2 << 0 << true << true << -1;
    // Case only breaks a tie between equal letters, lower case first, so two names that differ in
    // case are still not equal.
    QTest::newRow("case sensitive") << "a" << 2 << "A" << 2 << 0 << true << true << -1;
    // Column 2 reads SubItems[1].
    QTest::newRow("second sub-item") << "2020" << 2 << "2019" << 2 << 2 << true << true << 1;
}

void TestOrvaView::compareListItems() {
    QFETCH(QString, firstText);
    QFETCH(int, firstImage);
    QFETCH(QString, secondText);
    QFETCH(int, secondImage);
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(bool, textOnly);
    QFETCH(int, expected);

    // The text goes into the compared column only; the others carry markers that would turn
    // the result around if they were read.
    TOrvaListItem first{"~", {"~", "~"}, firstImage};
    TOrvaListItem second{"!", {"!", "!"}, secondImage};
    if (column == 0) {
        first.Caption = firstText;
        second.Caption = secondText;
    } else {
        // SubItems does not include the caption, so column 1 is its entry 0.
        first.SubItems[column - 1] = firstText;
        second.SubItems[column - 1] = secondText;
    }
    const QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    // The collator is passed in, so this test depends on the locale named above and not on the
    // default one.
    const int result = CompareListItems(first, second, column, ascending, textOnly, collator);
    // Items with different images must return the exact difference of the two indices, as the
    // table gives it; a text result is held to its sign only.
    if (!textOnly && firstImage != secondImage)
        QCOMPARE(result, expected);
    else
        QCOMPARE(Sign(result), expected);
}

// --- SortByColumn ----------------------------------------------------------------------------

void TestOrvaView::sortByColumn_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<QStringList>("expected");

    // The groups follow the image index: folders Alpha and dir, then link, then the three files,
    // each group in name order.
    QTest::newRow("name grouped ascending")
        << 0 << true << false << QStringList{"Alpha", "dir", "link", "a.txt", "b.txt", "c.txt"};
    // Only the order inside each group is reversed; the folders still come first and the files
    // last.
    QTest::newRow("name grouped descending keeps groups")
        << 0 << false << false << QStringList{"dir", "Alpha", "link", "c.txt", "b.txt", "a.txt"};
    // Without groups, "a.txt" comes before "Alpha" because the collation puts punctuation before
    // letters, so the full stop beats the "l".
    QTest::newRow("name text only ascending")
        << 0 << true << true << QStringList{"a.txt", "Alpha", "b.txt", "c.txt", "dir", "link"};
    QTest::newRow("name text only descending")
        << 0 << false << true << QStringList{"link", "dir", "c.txt", "b.txt", "Alpha", "a.txt"};
    // The sizes are compared as text inside each group: "0" and "200" for the folders, then
    // "1,000", "10" and "9" for the files. The last of these is the smallest number but the
    // largest text.
    QTest::newRow("size grouped ascending")
        << 1 << true << false << QStringList{"Alpha", "dir", "link", "c.txt", "b.txt", "a.txt"};
    QTest::newRow("size grouped descending stays ascending")
        << 1 << false << false << QStringList{"Alpha", "dir", "link", "c.txt", "b.txt", "a.txt"};
    // All six sizes in text order are "0", "1,000", "10", "200", "5" and "9", which gives the
    // captions listed here.
    QTest::newRow("size text only ascending")
        << 1 << true << true << QStringList{"Alpha", "c.txt", "b.txt", "dir", "link", "a.txt"};
    QTest::newRow("size text only descending")
        << 1 << false << true << QStringList{"a.txt", "link", "dir", "b.txt", "c.txt", "Alpha"};
    QTest::newRow("date grouped ascending")
        << 2 << true << false << QStringList{"Alpha", "dir", "link", "b.txt", "a.txt", "c.txt"};
    // A negative column means no sorting, so the rows stay as they were added.
    QTest::newRow("negative column leaves order")
        << -1 << true << false << QStringList{"b.txt", "dir", "a.txt", "link", "Alpha", "c.txt"};
}

void TestOrvaView::sortByColumn() {
    QFETCH(int, column);
    QFETCH(bool, ascending);
    QFETCH(bool, textOnly);
    QFETCH(QStringList, expected);

    auto list = MakeList();
    list->SortByColumn(column, ascending, textOnly);
    QCOMPARE(Captions(*list), expected);
    // The sort's order agrees pair by pair with the comparison it is defined by.
    if (column >= 0) {
        const QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
        // Checks each neighbouring pair, five for the six rows. Zero is allowed because equal
        // items may stand in either order.
        for (int i = 0; i + 1 < list->ItemCount(); ++i)
            QVERIFY(CompareListItems(list->Item(i), list->Item(i + 1), column, ascending, textOnly,
                                     collator) <= 0);
    }
    // An explicit sort leaves the header-click state alone.
    QCOMPARE(list->SortColumn(), -1);
    // The state still reads as if no header had been clicked: column -1 and ascending.
    QCOMPARE(list->SortAscending(), true);
}

// Three items share one caption, and two of those share a picture as well, so nothing in the
// comparison separates them. The test makes sure that both survive the sort.
void TestOrvaView::sortTiesKeepEveryItem() {
    auto list = MakeList({{"same", "1", "x", iiDocument},
                          {"same", "2", "y", iiDocument},
                          {"same", "3", "z", iiFolder},
                          {"other", "4", "w", iiDocument}});
    list->SortByColumn(0, true, false);
    // The folder comes first by its image, then the documents by name, "other" before "same".
    QCOMPARE(Captions(*list), (QStringList{"same", "other", "same", "same"}));
    QCOMPARE(list->ItemSubItems(0), (QStringList{"3", "z"}));
    QStringList tiedSizes{list->ItemSubItems(2).at(0), list->ItemSubItems(3).at(0)};
    // The order of the two tied items is left open, so their sizes are sorted before comparing; a
    // lost or doubled item would still show.
    tiedSizes.sort();
    QCOMPARE(tiedSizes, (QStringList{"1", "2"}));
}

void TestOrvaView::sortKeepsSelectionOnItems() {
    auto list = MakeList();
    list->SetSelected(2, true); // a.txt
    list->SetSelected(4, true); // Alpha
    // Moving the focus does not select: "dir" would otherwise turn up among the selected captions
    // below.
    list->SetItemFocused(1);    // dir
    list->SortByColumn(0, true, false);
    // Selected items are reported in row order, not in the order they were selected. Alpha moved
    // from row 4 to 0 and "a.txt" from row 2 to 3, and the selection went with them.
    QCOMPARE(list->SelectedCaptions(), (QStringList{"Alpha", "a.txt"}));
    QCOMPARE(list->SelectedIndices(), (QList<int>{0, 3}));
    QCOMPARE(list->ItemCaption(list->ItemFocused()), QString("dir"));
}

// --- header click ------------------------------------------------------------------------------

void TestOrvaView::headerClick_data() {
    QTest::addColumn<bool>("autoSort");
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<bool>("sortAscending");
    QTest::addColumn<int>("afterSorts");

    // The expected order is taken from a fresh list, since the clicks must leave the rows as they
    // were added. They are still reported to OnColumnClick.
    QTest::newRow("off: no sort") << false << QList<int>{0, 0} << Captions(*MakeList()) << -1
                                  << true << 0;
    QTest::newRow("one click ascending")
        << true << QList<int>{0} << QStringList{"Alpha", "dir", "link", "a.txt", "b.txt", "c.txt"}
        << 0 << true << 1;
    QTest::newRow("second click descending")
        << true << QList<int>{0, 0}
        << QStringList{"dir", "Alpha", "link", "c.txt", "b.txt", "a.txt"} << 0 << false << 2;
    QTest::newRow("third click ascending again")
        << true << QList<int>{0, 0, 0}
        << QStringList{"Alpha", "dir", "link", "a.txt", "b.txt", "c.txt"} << 0 << true << 3;
    // After two clicks column 0 is descending; a click on another column does not take that over
    // but starts ascending.
    QTest::newRow("other column starts ascending")
        << true << QList<int>{0, 0, 2}
        << QStringList{"Alpha", "dir", "link", "b.txt", "a.txt", "c.txt"} << 2 << true << 3;
}

void TestOrvaView::headerClick() {
    QFETCH(bool, autoSort);
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, expected);
    QFETCH(int, sortColumn);
    QFETCH(bool, sortAscending);
    QFETCH(int, afterSorts);

    auto list = MakeList();
    list->SetAutoSort(autoSort);
    QList<int> columnClicks;
    int afterSortCount = 0;
    list->OnColumnClick = [&](QObject* sender, int column) {
        // The sender is the list itself and not the header inside it. On failure QCOMPARE returns
        // from this lambda only, so the test goes on with the failure recorded.
        QCOMPARE(sender, list.get());
        columnClicks.append(column);
    };
    list->OnAfterSort = [&](QObject* sender) {
        QCOMPARE(sender, list.get());
        ++afterSortCount;
    };
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QHeaderView* header = list->DetailsView()->header();
    for (int column : clicks) {
        // Aims at the middle of the section, because a press near its edge would start a column
        // resize instead of a click. For column 2 that is 100 + 75 + 50 = 225.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Each click is reported once, whether or not it led to a sort.
    QCOMPARE(columnClicks, clicks);
    QCOMPARE(Captions(*list), expected);
    QCOMPARE(list->SortColumn(), sortColumn);
    QCOMPARE(list->SortAscending(), sortAscending);
    // The notice comes once for each sort made by a click, so it stays 0 with auto sort off.
    QCOMPARE(afterSortCount, afterSorts);
}

void TestOrvaView::resort_data() {
    QTest::addColumn<bool>("autoSort");
    QTest::addColumn<QStringList>("expected");

    // The last explicit sort was text only: Resort keeps that kind with the header's column.
    QTest::newRow("auto sort on") << true << QStringList{"0.txt", "a.txt", "Alpha", "b.txt",
                                                         "c.txt", "dir",   "link"};
    // The new item was appended after the sort and stays last, since Resort does nothing while
    // auto sort is off.
    QTest::newRow("auto sort off")
        << false << QStringList{"a.txt", "Alpha", "b.txt", "c.txt", "dir", "link", "0.txt"};
}

void TestOrvaView::resort() {
    QFETCH(bool, autoSort);
    QFETCH(QStringList, expected);

    auto list = MakeList();
    list->SetAutoSort(true);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QHeaderView* header = list->DetailsView()->header();
    // The click makes column 0, ascending, the header's sort column, which Resort goes by.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionSize(0) / 2, header->height() / 2));
    // An explicit sort leaves that column alone but sets the kind to text only. A grouped Resort
    // would put the folder Alpha first instead of "0.txt".
    list->SortByColumn(0, true, true);
    list->SetAutoSort(autoSort);
    list->AddItem("0.txt", {"1", "2027"}, iiDocument);
    list->Resort();
    QCOMPARE(Captions(*list), expected);
}

// --- column fitting ----------------------------------------------------------------------------

void TestOrvaView::autoSizeColumns_data() {
    QTest::addColumn<QList<TRow>>("rows");

    QTest::newRow("pane rows") << PaneRows;
    QTest::newRow("one long name")
        << QList<TRow>{{"short", "1", "x", iiFolder},
                       {"a rather long file name that sets the width.tar.gz", "123,456,789",
                        "Jan 01 2020", iiDocument},
                       {"mid length", "22", "Dec 31 1999", iiDocument}};
    // The first name has more letters but is narrower on screen, so a fit that took the longest
    // string by character count would come out too small.
    QTest::newRow("wide letters beat long counts") << QList<TRow>{
        {"iiiiiiiiiiiiiiiiii", "1", "x", iiDocument}, {"WWWWWWWWWWWW", "1", "x", iiDocument}};
    QTest::newRow("empty list") << QList<TRow>{};
    // More names than the fitting shapes one by one, the widest one last.
    QList<TRow> many;
    // The numbers are padded to six digits, file_000000.dat to file_002999.dat, so these names
    // share one length and pattern. Together with the last row the list has 3001 entries.
    for (int i = 0; i < 3000; ++i)
        many.append({QString("file_%1.dat").arg(i, 6, 10, QChar('0')), QString::number(i), "Jan 01",
                     iiDocument});
    many.append({"file_000001.dat.WIDE", "1", "Jan 01", iiDocument});
    QTest::newRow("many names of one pattern") << many;
}

void TestOrvaView::autoSizeColumns() {
    QFETCH(QList<TRow>, rows);

    // Header captions wider than every entry: they must not count.
    const QString wideCaption = "A header caption much wider than any of the entries below";
    auto list = MakeList(rows, {wideCaption, wideCaption, wideCaption});
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // Starts far too wide, so that a column the fit left untouched would fail the upper limits
    // below.
    for (int column = 0; column < 3; ++column)
        list->SetColumnWidth(column, 1000);
    list->AutoSizeColumns();

    const QFontMetrics metrics(list->DetailsView()->font());
    for (int column = 0; column < 3; ++column) {
        int widest = 0;
        for (const TRow& row : rows) {
            const QString text = column == 0 ? row.Name : column == 1 ? row.Size : row.Date;
            // The plain text width is the least a column must offer. For an empty list it stays 0.
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        const int width = list->ColumnWidth(column);
        QVERIFY2(width >= widest,
                 qPrintable(QString("column %1: %2 < %3").arg(column).arg(width).arg(widest)));
        // The 40 pixels leave room for what a cell needs beyond its text, such as the picture in
        // column 0.
        QVERIFY(width <= widest + 40);
        // The view's own measure of its rows (which sees every row of a short list).
        QAbstractItemView* details = list->DetailsView();
        // An empty list shrinks to almost nothing, as no header caption holds it open. Up to 1000
        // rows the fit must equal the view's own measure; the longer list is held to the two
        // limits above.
        if (rows.isEmpty())
            QVERIFY(width < 20);
        else if (rows.size() <= 1000)
            QCOMPARE(width, details->sizeHintForColumn(column));
    }
    for (int column = 0; column < 3; ++column)
        QVERIFY(list->ColumnWidth(column) < metrics.horizontalAdvance(wideCaption));
    // The wide caption is still there in full, so the narrow columns do not come from a shortened
    // header text.
    QCOMPARE(list->ColumnCaption(0), wideCaption);
}

// --- view styles -------------------------------------------------------------------------------

void TestOrvaView::viewStylesShareSelection_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("showsDetails");
    QTest::addColumn<bool>("countsRows");

    QTest::newRow("large icons") << int(vsLargeIcons) << false << false;
    QTest::newRow("small icons") << int(vsSmallIcons) << false << false;
    // The list style is drawn by the icons view, yet unlike the two icon styles it counts rows.
    QTest::newRow("list") << int(vsList) << false << true;
    QTest::newRow("details") << int(vsDetails) << true << true;
}

void TestOrvaView::viewStylesShareSelection() {
    QFETCH(int, style);
    QFETCH(bool, showsDetails);
    QFETCH(bool, countsRows);

    auto list = MakeList();
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    list->SetSelected(1, true);
    list->SetSelected(3, true);
    // The rows are selected before the switch, so the check of row 3 below shows that the
    // selection carries over to the other view.
    list->SetViewStyle(TViewStyle(style));
    QCOMPARE(int(list->ViewStyle()), style);

    QAbstractItemView* shown = list->CurrentView();
    QAbstractItemView* details = list->DetailsView();
    QAbstractItemView* icons = list->IconsView();
    QCOMPARE(shown == details, showsDetails);
    QVERIFY(shown->isVisible());
    // The two views take turns; with both visible they would share the space of the list.
    QVERIFY(!(showsDetails ? icons : details)->isVisible());
    // The very same selection object, not two kept in step, so a change made in one view needs no
    // copying to the other.
    QCOMPARE(icons->selectionModel(), details->selectionModel());
    QCOMPARE(shown->selectionModel()->isSelected(shown->model()->index(3, 0)), true);
    QCOMPARE(countsRows, list->VisibleRowCount() > 0);

    // A click in the shown view selects through the one selection, seen by every style.
    QTRY_VERIFY_WITH_TIMEOUT(shown->visualRect(shown->model()->index(2, 0)).isValid(), 2000);
    const QPoint at = ItemCentre(*list, 2);
    // ItemAt works in coordinates of the list, which differ from the viewport's by whatever lies
    // above and beside it, so the point is mapped first.
    QCOMPARE(list->ItemAt(shown->viewport()->mapTo(list.get(), at)), 2);
    // A plain click replaces the earlier selection of rows 1 and 3 and moves the focus as well.
    QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(list->SelectedIndices(), QList<int>{2});
    QCOMPARE(list->ItemFocused(), 2);
    // Walks through the styles by number, which relies on vsLargeIcons being the lowest and
    // vsDetails the highest value.
    for (int other = vsLargeIcons; other <= vsDetails; ++other) {
        list->SetViewStyle(TViewStyle(other));
        QCOMPARE(list->SelectedIndices(), QList<int>{2});
        // selectedRows counts a row only when each of its columns is selected, so a click that
        // selected the caption cell alone would give 0 here.
        QCOMPARE(list->CurrentView()->selectionModel()->selectedRows().size(), 1);
    }
}

// Commands are plain words that the test turns into calls; the indices refer to the six rows of
// PaneRows.
void TestOrvaView::selectionCommands_data() {
    QTest::addColumn<QList<int>>("initial");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("select all") << QList<int>{2} << "all" << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("invert none") << QList<int>{} << "invert" << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("invert scattered") << QList<int>{0, 2, 3} << "invert" << QList<int>{1, 4, 5};
    QTest::newRow("invert all") << QList<int>{0, 1, 2, 3, 4, 5} << "invert" << QList<int>{};
    QTest::newRow("clear") << QList<int>{1, 5} << "clear" << QList<int>{};
    QTest::newRow("deselect one") << QList<int>{1, 5} << "deselect 5" << QList<int>{1};
    // The earlier rows 0 and 1 are dropped, and index 9, beyond the last row 5, is ignored.
    QTest::newRow("set indices replaces")
        << QList<int>{0, 1} << "set 2 4 5 9" << QList<int>{2, 4, 5};
    QTest::newRow("set no indices") << QList<int>{0, 1} << "set" << QList<int>{};
}

void TestOrvaView::selectionCommands() {
    QFETCH(QList<int>, initial);
    QFETCH(QString, command);
    QFETCH(QList<int>, expected);

    auto list = MakeList();
    for (int row : initial)
        list->SetSelected(row, true);
    if (command == "all")
        list->SelectAll();
    else if (command == "invert")
        list->InvertSelection();
    else if (command == "clear")
        list->ClearSelection();
    else if (command.startsWith("set")) {
        QList<int> indices;
        // mid(1) drops the word "set" itself: "set 2 4 5 9" becomes 2, 4, 5 and 9, while "set"
        // alone gives an empty list, which clears the selection.
        for (const QString& word : command.split(' ', Qt::SkipEmptyParts).mid(1))
            indices.append(word.toInt());
        list->SetSelectedIndices(indices);
    } else
        list->SetSelected(5, false);
    // The list, the count, the first index and the state of each row are read in separate ways and
    // must agree. With nothing selected the first index is -1.
    QCOMPARE(list->SelectedIndices(), expected);
    QCOMPARE(list->SelCount(), int(expected.size()));
    QCOMPARE(list->FirstSelected(), expected.isEmpty() ? -1 : expected.first());
    for (int row = 0; row < list->ItemCount(); ++row)
        QCOMPARE(list->Selected(row), expected.contains(row));
}

// --- drops ----------------------------------------------------------------------------------

void TestOrvaView::fileDrop_data() {
    QTest::addColumn<bool>("acceptFiles");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("expected");

    // The second address has an escaped space, which must arrive decoded in the file name.
    const QStringList three{"file:///tmp/one.txt", "file:///tmp/two%20words.bin",
                            "file:///var/tmp/three"};
    QTest::newRow("three files in order")
        << true << three << true
        << QStringList{"/tmp/one.txt", "/tmp/two words.bin", "/var/tmp/three"};
    // One local file is enough for the drop to be accepted here; the other address is left out and
    // does not spoil it.
    QTest::newRow("non-file url left out")
        << true << QStringList{"http://127.0.0.1/x", "file:///tmp/kept"} << true
        << QStringList{"/tmp/kept"};
    QTest::newRow("no local file refused")
        << true << QStringList{"ftp://127.0.0.1/a"} << false << QStringList{};
    // The same three files as in the first row, so only the switch can be the reason for the
    // refusal.
    QTest::newRow("accept files off refused") << false << three << false << QStringList{};
}

void TestOrvaView::fileDrop() {
    QFETCH(bool, acceptFiles);
    QFETCH(QStringList, urls);
    QFETCH(bool, accepted);
    QFETCH(QStringList, expected);

    auto list = MakeList();
    list->SetAcceptFiles(acceptFiles);
    QCOMPARE(list->AcceptFiles(), acceptFiles);
    int calls = 0;
    // Values no drop would deliver, so an unchanged marker proves that the handler was not called.
    QStringList dropped{"marker"};
    QPoint point(-7, -7);
    list->OnFileDrop = [&](const QStringList& files, int x, int y) {
        ++calls;
        dropped = files;
        point = QPoint(x, y);
    };
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));

    // The events keep a pointer to this data and do not own it, so it has to outlive both of them.
    QMimeData mime;
    QList<QUrl> urlList;
    for (const QString& url : urls)
        urlList.append(QUrl(url));
    mime.setUrls(urlList);
    // Item views take their drag events on the viewport, so that is where the events go.
    QWidget* viewport = list->CurrentView()->viewport();
    const QPoint at(30, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Sent even when the enter was refused, to show that the drop does not reach the handler then
    // either.
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);

    QCOMPARE(calls, accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(dropped, expected);
        // The handler gets the point in coordinates of the list, not of the viewport that received
        // the drop.
        QCOMPARE(point, viewport->mapTo(list.get(), at));
    } else {
        QCOMPARE(dropped, QStringList{"marker"});
    }
    QCOMPARE(Captions(*list), Captions(*MakeList())); // a drop never touches the items
}

// The refuse column matters only where a handler is set. Without one there is nobody to agree to
// the drag, and the list refuses it.
void TestOrvaView::dragBetweenLists_data() {
    QTest::addColumn<bool>("handler");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no drag-over handler refuses") << false << false << false;
    QTest::newRow("handler refuses") << true << true << false;
    QTest::newRow("handler accepts") << true << false << true;
}

void TestOrvaView::dragBetweenLists() {
    QFETCH(bool, handler);
    QFETCH(bool, refuse);
    QFETCH(bool, accepted);

    auto list = MakeList();
    list->SetAcceptFiles(true); // a list drag is not a file drop even then
    QList<QPoint> overs;
    QList<QPoint> drops;
    int fileDrops = 0;
    if (handler)
        list->OnDragOver = [&](QObject* sender, QObject* source, int x, int y, bool& accept) {
            QCOMPARE(sender, list.get());
            QCOMPARE(source, nullptr); // synthesised drags have no source widget
            // The flag arrives as true, so a handler that does nothing accepts and one that
            // refuses has to clear it.
            QCOMPARE(accept, true);
            overs.append(QPoint(x, y));
            accept = !refuse;
        };
    list->OnDragDrop = [&](QObject*, QObject*, int x, int y) { drops.append(QPoint(x, y)); };
    list->OnFileDrop = [&](const QStringList&, int, int) { ++fileDrops; };
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));

    QMimeData mime;
    // The data carries both the list's own format and a file address. The own format wins: even
    // with files accepted, OnFileDrop is not called.
    mime.setData(OrvaEntriesMimeType, QByteArray());
    mime.setUrls({QUrl("file:///tmp/never")});
    QWidget* viewport = list->CurrentView()->viewport();
    const QPoint at(12, 34);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    const QPoint inList = viewport->mapTo(list.get(), at);
    // The enter event alone asks the handler, exactly once, and passes the point in coordinates of
    // the list.
    QCOMPARE(overs, handler ? QList<QPoint>{inList} : QList<QPoint>{});
    if (accepted) {
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        QVERIFY(drop.isAccepted());
    }
    QCOMPARE(drops, accepted ? QList<QPoint>{inList} : QList<QPoint>{});
    QCOMPARE(fileDrops, 0);
}

// A drop delivered without a source widget (as offscreen delivers every drop) names its
// source list by the tag in the data; only a list of the same window, and only one, counts.
void TestOrvaView::dropWithoutSourceNamesListByTag_data() {
    // The tag travels as decimal digits, and the expected source is the object name of the list
    // found; an empty name stands for no source.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("source");
    QTest::newRow("the other list's tag") << QByteArray("12") << "Local";
    // A list may be its own source, as when its entries are dropped back on it.
    QTest::newRow("its own tag") << QByteArray("14") << "Remote";
    QTest::newRow("a tag no list carries") << QByteArray("99") << "";
    // With two candidates the source stays unknown, rather than the first one found being taken.
    QTest::newRow("a tag two lists carry") << QByteArray("7") << "";
    QTest::newRow("no tag") << QByteArray() << "";
}

void TestOrvaView::dropWithoutSourceNamesListByTag() {
    QFETCH(QByteArray, data);
    QFETCH(QString, source);
    // The lists are children of this window and are deleted with it. It is never shown, as the
    // events are sent straight to the viewport.
    QWidget window;
    auto* local = new TOrvaListView(&window);
    local->setObjectName("Local");
    local->SetTag(12);
    auto* remote = new TOrvaListView(&window);
    remote->setObjectName("Remote");
    remote->SetTag(14);
    (new TOrvaListView(&window))->SetTag(7);
    (new TOrvaListView(&window))->SetTag(7);
    QWidget elsewhere; // another window's list with the same tag does not count
    (new TOrvaListView(&elsewhere))->SetTag(12);
    // Differs from the empty string, so a handler that was never called can be told from one
    // called with a null source.
    QString over = "<none>";
    QString dropped = "<none>";
    // The accept flag is left as it came, true, so the drop that follows is let through.
    remote->OnDragOver = [&](QObject*, QObject* from, int, int, bool&) {
        over = from ? from->objectName() : QString();
    };
    remote->OnDragDrop = [&](QObject*, QObject* from, int, int) {
        dropped = from ? from->objectName() : QString();
    };
    QMimeData mime;
    mime.setData(OrvaEntriesMimeType, data);
    QWidget* viewport = remote->CurrentView()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QCOMPARE(over, source);
    QCOMPARE(dropped, source);
}

// --- keys and mouse ----------------------------------------------------------------------------

void TestOrvaView::keyPress_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("character");
    QTest::addColumn<QString>("focusedAfter");

    // The list's own keyboard search moves to "b.txt" unless the handler consumed the key.
    QTest::newRow("backspace consumed") << int(Qt::Key_Backspace) << 8 << "dir";
    // The handler leaves "b" unchanged, so the search runs on from "dir" in row 1 and wraps round
    // to "b.txt" in row 0.
    QTest::newRow("letter left to the list") << int(Qt::Key_B) << int('b') << "b.txt";
}

void TestOrvaView::keyPress() {
    QFETCH(int, key);
    QFETCH(int, character);
    QFETCH(QString, focusedAfter);

    auto list = MakeList();
    QList<int> seen;
    // The character is passed by reference: the handler consumes a key by setting it to 0, which
    // it does for backspace (8) only, and the list then does nothing more with it.
    list->OnKeyPress = [&](QObject* sender, QChar& typed) {
        QCOMPARE(sender, list.get());
        seen.append(typed.unicode());
        if (typed == QChar(8))
            typed = QChar(0);
    };
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    list->SetItemFocused(1); // dir
    // Keys go to the view itself and not to its viewport, unlike the mouse events in the other
    // tests.
    QTest::keyClick(list->CurrentView(), Qt::Key(key));
    // One call for one key: releasing it does not report it again.
    QCOMPARE(seen, QList<int>{character});
    QCOMPARE(list->ItemCaption(list->ItemFocused()), focusedAfter);
}

void TestOrvaView::mouseDownAndDoubleClick() {
    auto list = MakeList();
    // One call of the mouse-down handler. SelectedThen is read inside the call, so it records
    // whether the item under the mouse was already selected when the handler ran.
    struct TPress {
        Qt::MouseButton Button;
        QPoint At;
        QStringList SelectedThen;
        // Compares all three members, which lets QCOMPARE check a whole call at once.
        bool operator==(const TPress&) const = default;
    };
    QList<TPress> presses;
    int doubleClicks = 0;
    QStringList selectedAtDoubleClick;
    list->OnMouseDown = [&](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
        presses.append({button, QPoint(x, y), list->SelectedCaptions()});
    };
    list->OnDblClick = [&](QObject* sender) {
        QCOMPARE(sender, list.get());
        ++doubleClicks;
        selectedAtDoubleClick = list->SelectedCaptions();
    };
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QWidget* viewport = list->CurrentView()->viewport();
    const QPoint onLink = ItemCentre(*list, 3);
    const QPoint inList = viewport->mapTo(list.get(), onLink);
    QCOMPARE(list->ItemAt(inList), 3);
    // A point below the lower edge of the list hits no item and gives -1.
    QCOMPARE(list->ItemAt(inList.x(), list->height() + 10), -1);

    // The right click comes first, while nothing is selected, so "link" in its record shows that a
    // right press selects too, and does so before the handler is called.
    QTest::mouseClick(viewport, Qt::RightButton, {}, onLink);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, onLink);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onLink);
    QCOMPARE(presses.first(), (TPress{Qt::RightButton, inList, {"link"}}));
    QCOMPARE(presses.at(1), (TPress{Qt::LeftButton, inList, {"link"}}));
    // The two single clicks before it are not taken for a double click.
    QCOMPARE(doubleClicks, 1);
    QCOMPARE(selectedAtDoubleClick, QStringList{"link"});
    QTest::mouseDClick(viewport, Qt::RightButton, {}, onLink);
    QCOMPARE(doubleClicks, 1); // only the left button double-clicks
}

void TestOrvaView::popupMenuOnRightClick() {
    auto list = MakeList();
    QMenu menu;
    menu.addAction("Refresh");
    QMenu other;
    other.addAction("Transfer");
    // Set first so that a list which fixed its menu before calling the mouse-down handler would
    // open the wrong one.
    list->SetPopupMenu(&other);
    // The mouse-down handler picks the menu before the right click opens it.
    list->OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        list->SetPopupMenu(&menu);
    };
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QWidget* viewport = list->CurrentView()->viewport();
    const QPoint at = ItemCentre(*list, 0);
    QTest::mouseClick(viewport, Qt::RightButton, {}, at);
    // The simulated click delivers press and release only, so the request for the menu that
    // normally follows a right click is sent by hand.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 2000);
    QVERIFY(!other.isVisible());
    // An open popup holds the mouse and keyboard, so it is closed before the test ends.
    menu.hide();
    QCOMPARE(list->PopupMenu(), &menu);
}

void TestOrvaView::updateBatchesChanges() {
    auto list = MakeList({});
    QAbstractItemModel* model = list->DetailsView()->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));

    // Updates nest: two calls here need two EndUpdate calls before the views hear of anything.
    list->BeginUpdate();
    list->BeginUpdate();
    QVERIFY(!list->updatesEnabled());
    list->Clear();
    // The numbers are padded to four digits, so text order and number order agree and a descending
    // text sort must put file0999 first.
    for (int i = 0; i < 1000; ++i)
        list->AddItem(QString("file%1").arg(i, 4, 10, QChar('0')), {QString::number(i), "d"},
                      i % 3);
    list->SortByColumn(0, false, true);
    list->EndUpdate();
    QCOMPARE(resets.count(), 0); // the inner EndUpdate only
    list->EndUpdate();
    QVERIFY(list->updatesEnabled());
    // One reset stands for the clearing, the 1000 insertions and the sort together, and no
    // insertion is announced on its own.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model->rowCount(), 1000);
    QCOMPARE(list->ItemCount(), 1000);
    QCOMPARE(list->ItemCaption(0), QString("file0999"));
    // The picture moved with its item: 999 % 3 = 0.
    QCOMPARE(list->ItemImageIndex(0), 999 % 3);

    // Outside an update every change reaches the views at once.
    list->AddItem("late", {}, iiDocument);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model->rowCount(), 1001);
    list->Clear();
    // A Clear outside an update resets the model by itself, on top of the one reset from the
    // batch.
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model->rowCount(), 0);
}

void TestOrvaView::endUpdateRestoresOnlyItsOwnSwitch() {
    QWidget window;
    auto* list = new TOrvaListView(&window);
    // In Qt this also turns updates off for the children, so the list is already off when
    // BeginUpdate runs. If EndUpdate then switched the list off explicitly, because it had found
    // it off, turning the window on again would not reach it and the list would stay frozen.
    window.setUpdatesEnabled(false);
    list->BeginUpdate();
    list->AddItem("x", {}, iiDocument);
    list->EndUpdate();
    window.setUpdatesEnabled(true);
    QVERIFY(list->updatesEnabled());
}

void TestOrvaView::refillWhileShown_data() {
    QTest::addColumn<int>("style");

    QTest::newRow("details") << int(vsDetails);
    QTest::newRow("large icons") << int(vsLargeIcons);
    QTest::newRow("list") << int(vsList);
}

// The pane's refill: switch to List for the fill, replace everything, restore the style, sort
// and fit before the views see the new rows.
void TestOrvaView::refillWhileShown() {
    QFETCH(int, style);

    auto list = MakeList();
    list->SetViewStyle(TViewStyle(style));
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // Gives the refill a selection and a focus to drop; Clear must take both old rows and their
    // selection away, so the count is 0 at the end.
    list->SelectAll();
    list->SetItemFocused(5);

    list->BeginUpdate();
    const TViewStyle saved = list->ViewStyle();
    list->SetViewStyle(vsList);
    list->Clear();
    // Names run down while i runs up: i = 0 gives n499 and i = 499 gives n000. Even i, which have
    // the odd names, are documents and odd i are folders.
    for (int i = 0; i < 500; ++i)
        list->AddItem(QString("n%1").arg(499 - i, 3, 10, QChar('0')), {QString::number(i), "d"},
                      i % 2 == 0 ? iiDocument : iiFolder);
    list->SetViewStyle(saved);
    list->SortByColumn(0, true, false);
    list->AutoSizeColumns();
    // Asked in the middle of the update, where the views do not know the new rows yet; any answer
    // from 0 up will do.
    QVERIFY(list->VisibleRowCount() >= 0);
    list->EndUpdate();

    QCOMPARE(int(list->ViewStyle()), style);
    QCOMPARE(list->ItemCount(), 500);
    QCOMPARE(list->SelCount(), 0);
    QCOMPARE(list->ItemCaption(0), QString("n000")); // folders (odd i: even names) first
    // The 250 folders fill rows 0 to 249, so row 250 is the first document, and the lowest odd
    // name is n001.
    QCOMPARE(list->ItemCaption(250), QString("n001"));
    QAbstractItemView* view = list->CurrentView();
    QCOMPARE(view->model()->rowCount(), 500);
    // An icon view may lay out its items some time after the reset, so the test waits for a valid
    // rectangle before it uses the point.
    QTRY_VERIFY_WITH_TIMEOUT(view->visualRect(view->model()->index(0, 0)).isValid(), 2000);
    QCOMPARE(list->ItemAt(view->viewport()->mapTo(list.get(), ItemCentre(*list, 0))), 0);
}

void TestOrvaView::busyCursor() {
    auto list = MakeList();
    list->SetCursor(Qt::WaitCursor);
    QCOMPARE(list->Cursor(), Qt::WaitCursor);
    // Both viewports get the cursor, the hidden one too, so it stays right when the style changes
    // during a long operation.
    QCOMPARE(list->DetailsView()->viewport()->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(list->IconsView()->viewport()->cursor().shape(), Qt::WaitCursor);
    list->SetCursor(Qt::ArrowCursor);
    QCOMPARE(list->DetailsView()->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// --- pictures ----------------------------------------------------------------------------------

void TestOrvaView::images_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("size");

    // Two sizes times five pictures give ten rows.
    for (int size : {OrvaSmallImageSize, OrvaLargeImageSize})
        for (int index : {iiFolder, iiLinkedFolder, iiDocument, iiUpArrow, iiLinkedDocument})
            QTest::addRow("image %d at %d", index, size) << index << size;
}

void TestOrvaView::images() {
    QFETCH(int, index);
    QFETCH(int, size);

    const QList<QPixmap> images =
        size == OrvaSmallImageSize ? OrvaSmallImages() : OrvaLargeImages();
    QCOMPARE(images.size(), 5);
    // The image constants are used directly as positions in the list, so its order must match
    // their values.
    const QImage image = images.at(index).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    int painted = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            painted += qAlpha(image.pixel(x, y)) > 128;
    // A real drawing covers a good part of the square but not all of it.
    QVERIFY2(painted > size * size / 5 && painted < size * size,
             qPrintable(QString::number(painted)));
    // Pictures that were equal would make two kinds of entry look the same in the list.
    for (int other = 0; other < images.size(); ++other)
        if (other != index)
            QVERIFY(images.at(other).toImage() != image);
    QVERIFY(!OrvaProgramIcon().pixmap(size, size).isNull());
}

namespace {
// Names that differ only near their end, as numbered files do.
const QList<TRow> NumberedRows = {
    {"rootfile_10000000000000000000000000000001.dat", "1", "", iiDocument},
    {"rootfile_10000000000000000000000000000002.dat", "1", "", iiDocument},
};
} // namespace

// Cut at the end, both captions read "rootfile_…"; cut in the middle, their ends tell them apart.
void TestOrvaView::largeIconsElideInTheMiddle() {
    std::unique_ptr<TOrvaListView> list = MakeList(NumberedRows);
    list->SetViewStyle(vsLargeIcons);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    // No current item, whose frame would tell the cells apart by itself.
    list->SetItemFocused(-1);
    QAbstractItemView* view = list->CurrentView();
    const QRect first = view->visualRect(view->model()->index(0, 0));
    const QRect second = view->visualRect(view->model()->index(1, 0));
    // Equal cells make the two grabbed images comparable; with different sizes they would differ
    // for that reason alone.
    QCOMPARE(first.size(), second.size());
    // Makes sure the name is too wide for its cell, since without a cut the comparison below would
    // say nothing about where the cut is made.
    QVERIFY(QFontMetrics(view->font()).horizontalAdvance(NumberedRows.at(0).Name) > first.width());
    // Both rows have the same picture, so only the drawn captions can make the two images differ.
    const QImage a = view->viewport()->grab(first).toImage();
    const QImage b = view->viewport()->grab(second).toImage();
    // Saves the view to the path held in this environment variable, for a look by eye; it has no
    // effect on the result.
    if (qEnvironmentVariableIsSet("ORVA_SHOT"))
        view->viewport()->grab().save(qEnvironmentVariable("ORVA_SHOT"));
    QVERIFY(a != b);
}

void TestOrvaView::largeIconsShowWholeNameAsToolTip() {
    std::unique_ptr<TOrvaListView> list = MakeList(NumberedRows);
    list->SetViewStyle(vsLargeIcons);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    QAbstractItemView* view = list->CurrentView();
    const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
    // Sends the tooltip request straight away instead of waiting for the mouse to rest on the
    // item.
    QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &hover);
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), NumberedRows.at(1).Name, 2000);
    // The tooltip belongs to the whole application, so it is hidden here and does not linger into
    // the next test.
    QToolTip::hideText();
}

void TestOrvaView::styleSwitchScrollsToCurrent_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The first two rows change between the details view and the icons view; the third stays
    // within the icons view, where only the layout changes.
    QTest::newRow("details to large icons") << int(vsDetails) << int(vsLargeIcons);
    QTest::newRow("large icons to details") << int(vsLargeIcons) << int(vsDetails);
    QTest::newRow("list to small icons") << int(vsList) << int(vsSmallIcons);
}

// The item with the keyboard focus deep down a long list stays in sight after a style switch.
void TestOrvaView::styleSwitchScrollsToCurrent() {
    QFETCH(int, from);
    QFETCH(int, to);
    QList<TRow> rows;
    for (int i = 0; i < 500; ++i)
        rows.append(
            {QStringLiteral("file%1.dat").arg(i, 3, 10, QLatin1Char('0')), "1", "", iiDocument});
    std::unique_ptr<TOrvaListView> list = MakeList(rows);
    list->SetViewStyle(TViewStyle(from));
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    list->SetItemFocused(450);
    // Brings the item into sight before the switch, so the test starts from what a user would see.
    list->CurrentView()->scrollTo(list->CurrentView()->model()->index(450, 0));
    list->SetViewStyle(TViewStyle(to));
    QAbstractItemView* view = list->CurrentView();
    // Polled, since the new layout and its scrolling may come later. An item that is only partly
    // visible is enough.
    QTRY_VERIFY_WITH_TIMEOUT(
        view->viewport()->rect().intersects(view->visualRect(view->model()->index(450, 0))), 2000);
    QCOMPARE(list->ItemFocused(), 450);
}

QTEST_MAIN(TestOrvaView)
#include "tst_orvaview.moc"
