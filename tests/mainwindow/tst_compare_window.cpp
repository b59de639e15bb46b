// Compare in the real window, against two real server programs holding trees that differ: the
// key to the focused list marks every entry of both panes (text column and colour), Select
// differences selects what is not the same, and a new listing takes the marks away. MLSD times
// meet LIST dates, LIST dates meet LIST dates, and a site's clock offset moves its dates.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/compare_look.h"
#include "mainwindow/main.h"
#include "panefixture.h"
#include "sites/settings.h"
#include "tests/support/ftpservers.h"
#include "tests/support/testfiles.h"

#include <QApplication>
#include <QFile>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

namespace {

constexpr int kWaitMs = 20000;

// A file the tree holds: its size and its time of last change.
struct TTreeFile {
    const char* Name;
    int Size;
    QDateTime Modified;
};

bool SetModified(const RealFtpServer& server, const QString& name, const QDateTime& time) {
    QFile file(server.FilePath(name));
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(time, QFileDevice::FileModificationTime);
}

bool WriteTree(RealFtpServer& server, const QList<TTreeFile>& files, const QStringList& folders) {
    for (const QString& folder : folders)
        if (!server.MakeDir(folder))
            return false;
    for (const TTreeFile& file : files)
        if (!server.WriteFile(file.Name, QByteArray(file.Size, 'x')) ||
            !SetModified(server, file.Name, file.Modified))
            return false;
    return true;
}

// "name=mark" for every entry of the pane, sorted; the mark is the compare column's text.
QStringList MarksShown(const PaneSession& pane) {
    QAbstractItemModel* model = pane.View->DetailsView()->model();
    QStringList marks;
    for (int row = 0; row < pane.View->ItemCount(); ++row)
        marks << pane.View->ItemCaption(row) + u'=' +
                     model->index(row, kCompareColumn).data().toString();
    marks.sort();
    return marks;
}

// The entries whose background is not the colour of their mark (none without a mark).
QString WrongTints(const PaneSession& pane) {
    QAbstractItemModel* model = pane.View->DetailsView()->model();
    const QPalette palette = pane.View->DetailsView()->palette();
    const QHash<QString, TCompareMark> byText = {{"same", TCompareMark::Same},
                                                 {"different", TCompareMark::Different},
                                                 {"newer", TCompareMark::Newer},
                                                 {"only here", TCompareMark::OnlyHere}};
    QStringList wrong;
    for (int row = 0; row < pane.View->ItemCount(); ++row) {
        const QString text = model->index(row, kCompareColumn).data().toString();
        const QVariant tint = model->index(row, 0).data(Qt::BackgroundRole);
        const QColor shown = tint.isValid() ? tint.value<QBrush>().color() : QColor();
        const QColor wanted =
            byText.contains(text) ? CompareTint(byText.value(text), palette) : QColor();
        if (shown != wanted)
            wrong << pane.View->ItemCaption(row);
    }
    return wrong.join(u',');
}

QStringList SortedSelection(const PaneSession& pane) {
    QStringList names = pane.View->SelectedCaptions();
    names.sort();
    return names;
}

} // namespace

Q_DECLARE_METATYPE(FtpServerKind)

class TestCompareWindow : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void marksSelectAndGo_data();
    void marksSelectAndGo();
    void siteClockOffsetMovesListDates();
    void copyOfTheDifferencesTakesTheMarks();
    void refusedUntilBothPanesAreIdle();
    void tintsReadableOnEveryPalette_data();
    void tintsReadableOnEveryPalette();
    void marksFollowAThemeChange();

private:
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    // The window active again (the connect dialog took it) and the pane's list focused by a
    // click on its first entry.
    bool FocusList(PaneSession& pane);
    bool ConnectBoth(const PaneLogin& left, const PaneLogin& right);
};

void TestCompareWindow::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The servers that list in local time list in the zone they inherit: UTC, as the sites say.
    qputenv("TZ", "UTC");
}

void TestCompareWindow::init() {
    QVERIFY(Prepare());
}

void TestCompareWindow::cleanup() {
    Close();
}

bool TestCompareWindow::FocusList(PaneSession& pane) {
    Window->activateWindow();
    if (!QTest::qWaitForWindowActive(Window.get()))
        return false;
    QTest::mouseClick(pane.View->DetailsView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      RowCentre(pane, 0));
    return QTest::qWaitFor([&] { return pane.View->Focused(); }, 2000);
}

bool TestCompareWindow::ConnectBoth(const PaneLogin& left, const PaneLogin& right) {
    ConnectThroughDialog(Prompt, Window->LocalPane(), left);
    if (!WaitPaneIdle(Window->LocalPane(), kWaitMs))
        return false;
    ConnectOnce(Prompt, Window->RemotePane(), right);
    return WaitPaneIdle(Window->RemotePane(), kWaitMs) && FocusList(Window->LocalPane());
}

void TestCompareWindow::marksSelectAndGo_data() {
    QTest::addColumn<FtpServerKind>("leftKind");
    QTest::addColumn<FtpServerKind>("rightKind");
    QTest::addColumn<bool>("passiveListings"); // MLSD where a server offers it
    // old.txt changed three hours apart in a day a LIST date shows without its clock.
    QTest::addColumn<QString>("oldLeft");
    QTest::addColumn<QString>("oldRight");
    QTest::newRow("pyftpdlib MLSD, vsftpd LIST")
        << FtpServerKind::Pyftpdlib << FtpServerKind::Vsftpd << true << "same"
        << "same";
    QTest::newRow("proftpd LIST, pure-ftpd LIST")
        << FtpServerKind::Proftpd << FtpServerKind::PureFtpd << false << "same"
        << "same";
    QTest::newRow("pure-ftpd MLSD, proftpd MLSD")
        << FtpServerKind::PureFtpd << FtpServerKind::Proftpd << true << "different"
        << "newer";
}

// Sizes and times that agree, differ, or are newer on one side; a year-old file whose LIST date
// shows only its day; names on one side only; a folder against a file of its name.
void TestCompareWindow::marksSelectAndGo() {
    QFETCH(FtpServerKind, leftKind);
    QFETCH(FtpServerKind, rightKind);
    QFETCH(bool, passiveListings);
    QFETCH(QString, oldLeft);
    QFETCH(QString, oldRight);
    RealFtpServer left;
    RealFtpServer right;
    ORVA_REQUIRE_SERVER(left, leftKind, "127.0.0.221");
    ORVA_REQUIRE_SERVER(right, rightKind, "127.0.0.222");
    // 20 s into a minute: MLSD shows the seconds, LIST only the minute.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(
        (now.addSecs(-3 * 3600).toSecsSinceEpoch() / 60) * 60 + 20, Qt::UTC);
    const QDateTime old(QDate(now.date().year() - 2, 3, 5), QTime(14, 22, 10), Qt::UTC);
    QVERIFY(WriteTree(left,
                      {{"same.txt", 100, t0},
                       {"size.txt", 100, t0},
                       {"left-newer.txt", 50, t0.addSecs(3600)},
                       {"right-newer.txt", 50, t0},
                       {"old.txt", 30, old},
                       {"old-changed.txt", 30, old},
                       {"only-left.txt", 5, t0}},
                      {"docs", "clash"}));
    // A LIST date of a year-old file shows its day only: three hours later is the same day.
    QVERIFY(WriteTree(right,
                      {{"same.txt", 100, t0},
                       {"size.txt", 120, t0},
                       {"left-newer.txt", 50, t0},
                       {"right-newer.txt", 50, t0.addSecs(3600)},
                       {"old.txt", 30, old.addSecs(3 * 3600)},
                       {"old-changed.txt", 30, old.addDays(2)},
                       {"only-right.txt", 5, t0},
                       {"clash", 1, t0}},
                      {"docs"}));
    QVERIFY(Show({1100, 640}, WindowWait::Active));
    Window->SettingsFiles().CurrentSettings().ActiveListings = !passiveListings;
    QVERIFY(ConnectBoth(TypedLogin(left), TypedLogin(right)));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    QCOMPARE(Window->Ftp1().ListingIsMlsd(), passiveListings);
    QCOMPARE(Window->Ftp2().ListingIsMlsd(), passiveListings && rightKind != FtpServerKind::Vsftpd);
    QVERIFY(!local.View->ColumnVisible(kCompareColumn));

    Key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(MarksShown(local), (QStringList{"clash=different", "docs=same", "left-newer.txt=newer",
                                             "old-changed.txt=different", "old.txt=" + oldLeft,
                                             "only-left.txt=only here", "right-newer.txt=different",
                                             "same.txt=same", "size.txt=different"}));
    QCOMPARE(
        MarksShown(remote),
        (QStringList{"clash=different", "docs=same", "left-newer.txt=different",
                     "old-changed.txt=newer", "old.txt=" + oldRight, "only-right.txt=only here",
                     "right-newer.txt=newer", "same.txt=same", "size.txt=different"}));
    for (PaneSession* pane : {&local, &remote}) {
        QCOMPARE(WrongTints(*pane), QString());
        QVERIFY(pane->View->ColumnVisible(kCompareColumn));
        QVERIFY(pane->View->ColumnWidth(kCompareColumn) > 0);
    }

    // A picture of the marked panes for whoever asks for one.
    if (const QString shot = qEnvironmentVariable("ORVAFXP_COMPARE_SHOT"); !shot.isEmpty())
        QVERIFY(Window->grab().save(shot));

    Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QStringList differLeft{"clash",         "left-newer.txt",  "old-changed.txt",
                           "only-left.txt", "right-newer.txt", "size.txt"};
    QStringList differRight{"clash",          "left-newer.txt",  "old-changed.txt",
                            "only-right.txt", "right-newer.txt", "size.txt"};
    if (oldLeft != "same") {
        differLeft << "old.txt";
        differRight << "old.txt";
    }
    differLeft.sort();
    differRight.sort();
    QCOMPARE(SortedSelection(local), differLeft);
    QCOMPARE(SortedSelection(remote), differRight);

    // F5 in the right list lists it again: the marks of both panes go.
    QVERIFY(FocusList(remote));
    Key(Qt::Key_F5);
    QCOMPARE(remote.StatusPanel0->Text(), QString("Refreshing directory"));
    QVERIFY(WaitPaneIdle(remote, kWaitMs));
    for (PaneSession* pane : {&local, &remote}) {
        QVERIFY(!pane->View->ColumnVisible(kCompareColumn));
        QCOMPARE(WrongTints(*pane), QString());
        for (const QString& mark : MarksShown(*pane))
            QVERIFY2(mark.endsWith(u'='), qPrintable(mark));
    }
    QAction* selectDifferences = Window->findChild<QAction*>("mnuSelectDifferences");
    QVERIFY(!selectDifferences->isEnabled());
    QCOMPARE(selectDifferences->toolTip(), QString("Compare the two panes first"));

    // So does a change of folder after a new Compare.
    Key(Qt::Key_D, Qt::ControlModifier);
    QVERIFY(local.View->ColumnVisible(kCompareColumn));
    EnterPath(local, "/docs");
    QVERIFY(
        QTest::qWaitFor([&] { return local.FtpClient->InitialDirectory() == "/docs"; }, kWaitMs));
    QVERIFY(WaitPaneIdle(local, kWaitMs));
    for (PaneSession* pane : {&local, &remote}) {
        QVERIFY(!pane->View->ColumnVisible(kCompareColumn));
        QCOMPARE(WrongTints(*pane), QString());
    }
}

// The right site's clock is two hours ahead of UTC and its LIST dates say so: with the site's
// offset they are read back to UTC and meet the left's MLSD times.
void TestCompareWindow::siteClockOffsetMovesListDates() {
    RealFtpServer py;
    RealFtpServer vs;
    ORVA_REQUIRE_SERVER(py, FtpServerKind::Pyftpdlib, "127.0.0.221");
    ORVA_REQUIRE_SERVER(vs, FtpServerKind::Vsftpd, "127.0.0.222");
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(
        (QDateTime::currentSecsSinceEpoch() - 5 * 3600) / 60 * 60, Qt::UTC);
    // vsftpd lists in UTC: a file changed at t0 on a clock two hours ahead shows t0 + 2 h.
    QVERIFY(WriteTree(py, {{"clock.txt", 10, t0}, {"plain.txt", 10, t0}}, {}));
    QVERIFY(WriteTree(vs, {{"clock.txt", 10, t0.addSecs(2 * 3600)}, {"plain.txt", 10, t0}}, {}));
    QVERIFY(Show({1100, 640}, WindowWait::Active));
    Window->SettingsFiles().CurrentSettings().ActiveListings = false;
    Site site{"ahead", vs.Address(), vs.Port(), vs.User(), vs.Password(), ""};
    site.UtcOffsetMinutes = 120;
    Window->SettingsFiles().WriteSite(site);
    Window->SettingsFiles().AppendSite(site.Name);
    QVERIFY(ConnectBoth(TypedLogin(py), {"ahead"}));
    QVERIFY(Window->Ftp1().ListingIsMlsd());
    QCOMPARE(Window->Ftp2().ServerUtcOffsetMinutes(), 120);
    // The toolbar's button this time.
    QWidget* button = Window->ToolBar()->widgetForAction(Window->findChild<QAction*>("mnuCompare"));
    QVERIFY(button && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(MarksShown(Window->LocalPane()), (QStringList{"clock.txt=same", "plain.txt=newer"}));
    QCOMPARE(MarksShown(Window->RemotePane()),
             (QStringList{"clock.txt=same", "plain.txt=different"}));
}

// What a person does next: Select differences, Ctrl+T. The copy's listings take the marks away,
// and a second Compare shows the copy with the time it was made on the right.
void TestCompareWindow::copyOfTheDifferencesTakesTheMarks() {
    RealFtpServer py;
    RealFtpServer vs;
    ORVA_REQUIRE_SERVER(py, FtpServerKind::Pyftpdlib, "127.0.0.221");
    ORVA_REQUIRE_SERVER(vs, FtpServerKind::Vsftpd, "127.0.0.222");
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(
        (QDateTime::currentSecsSinceEpoch() - 5 * 3600) / 60 * 60, Qt::UTC);
    const QByteArray bytes = Noise(70000, 22);
    QVERIFY(WriteTree(py, {{"keep.txt", 10, t0}}, {}) && WriteTree(vs, {{"keep.txt", 10, t0}}, {}));
    QVERIFY(py.WriteFile("new.bin", bytes) && SetModified(py, "new.bin", t0));
    QVERIFY(Show({1100, 640}, WindowWait::Active));
    QVERIFY(ConnectBoth(TypedLogin(py), TypedLogin(vs)));
    PaneSession& local = Window->LocalPane();
    PaneSession& remote = Window->RemotePane();
    Key(Qt::Key_D, Qt::ControlModifier);
    Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(local.View->SelectedCaptions(), QStringList{"new.bin"});
    QCOMPARE(remote.View->SelectedCaptions(), QStringList());

    Key(Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(vs.ReadFile("new.bin") == bytes, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        !Window->WalkRunning() && !local.FtpClient->Busy() && !remote.FtpClient->Busy(), kWaitMs);
    QVERIFY(WaitPaneIdle(local, kWaitMs) && WaitPaneIdle(remote, kWaitMs));
    for (PaneSession* pane : {&local, &remote}) {
        QVERIFY(!pane->View->ColumnVisible(kCompareColumn));
        QCOMPARE(WrongTints(*pane), QString());
    }
    QVERIFY(FocusList(local));
    Key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(MarksShown(local), (QStringList{"keep.txt=same", "new.bin=different"}));
    QCOMPARE(MarksShown(remote), (QStringList{"keep.txt=same", "new.bin=newer"}));
}

// The key with the right pane not connected says why in the status bar and marks nothing; the
// greyed command says the same in its tool tip.
void TestCompareWindow::refusedUntilBothPanesAreIdle() {
    RealFtpServer py;
    ORVA_REQUIRE_SERVER(py, FtpServerKind::Pyftpdlib, "127.0.0.221");
    QVERIFY(py.WriteFile("a.txt", "a"));
    QVERIFY(Show({1000, 600}, WindowWait::Active));
    ConnectOnce(Prompt, Window->LocalPane(), TypedLogin(py));
    QVERIFY(WaitPaneIdle(Window->LocalPane(), kWaitMs));
    QVERIFY(FocusList(Window->LocalPane()));
    QAction* compare = Window->findChild<QAction*>("mnuCompare");
    QVERIFY(!compare->isEnabled());
    QCOMPARE(compare->toolTip(), QString("Connect the right pane first"));
    Key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(Window->WindowStatus()->currentMessage(), QString("Connect the right pane first"));
    QVERIFY(!Window->LocalPane().View->ColumnVisible(kCompareColumn));
    QCOMPARE(MarksShown(Window->LocalPane()), QStringList{"a.txt="});
    Window->WindowStatus()->clearMessage();
    Key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Window->WindowStatus()->currentMessage(), QString("Compare the two panes first"));
}

QPalette Palette(const QColor& base, const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    return palette;
}

void TestCompareWindow::tintsReadableOnEveryPalette_data() {
    QTest::addColumn<QPalette>("palette");
    // How far apart (summed over red, green and blue) the marks' colours are at least. A palette
    // whose own text barely reads on its base leaves little room to colour the base.
    QTest::addColumn<int>("apartAtLeast");
    QTest::newRow("style's own") << QApplication::style()->standardPalette() << 40;
    QTest::newRow("white") << Palette(Qt::white, Qt::black) << 40;
    QTest::newRow("warm light") << Palette(QColor(0xfd, 0xf6, 0xe3), QColor(0x58, 0x6e, 0x75))
                                << 15;
    QTest::newRow("dark") << Palette(QColor(0x1e, 0x1e, 0x1e), QColor(0xdc, 0xdc, 0xdc)) << 40;
    QTest::newRow("black") << Palette(Qt::black, Qt::white) << 40;
    QTest::newRow("dark grey, grey text")
        << Palette(QColor(0x2b, 0x2b, 0x2b), QColor(0xbb, 0xbb, 0xbb)) << 40;
}

// Every mark's colour keeps the text readable (a contrast of at least 4.5, or the palette's own
// when that is lower), and the four marks are told apart from each other and from the base.
void TestCompareWindow::tintsReadableOnEveryPalette() {
    QFETCH(QPalette, palette);
    QFETCH(int, apartAtLeast);
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    const double wanted = std::min(4.5, ContrastRatio(text, base));
    const QList<TCompareMark> marks{TCompareMark::Same, TCompareMark::Different,
                                    TCompareMark::Newer, TCompareMark::OnlyHere};
    QList<QColor> tints;
    for (const TCompareMark mark : marks) {
        const QColor tint = CompareTint(mark, palette);
        QVERIFY2(
            ContrastRatio(text, tint) >= wanted,
            qPrintable(CompareMarkText(mark) + ": " + QString::number(ContrastRatio(text, tint))));
        tints << tint;
    }
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    for (int i = 0; i < tints.size(); ++i) {
        QVERIFY2(apart(tints.at(i), base) >= apartAtLeast,
                 qPrintable(CompareMarkText(marks.at(i))));
        for (int j = i + 1; j < tints.size(); ++j)
            QVERIFY2(
                apart(tints.at(i), tints.at(j)) >= apartAtLeast,
                qPrintable(CompareMarkText(marks.at(i)) + " / " + CompareMarkText(marks.at(j))));
    }
    QCOMPARE(ContrastRatio(Qt::black, Qt::white), 21.0);
    QCOMPARE(ContrastRatio(Qt::red, Qt::red), 1.0);
}

// A switch to a dark theme while the marks are shown mixes their colours from the new base.
void TestCompareWindow::marksFollowAThemeChange() {
    RealFtpServer one;
    RealFtpServer two;
    ORVA_REQUIRE_SERVER(one, FtpServerKind::Pyftpdlib, "127.0.0.221");
    ORVA_REQUIRE_SERVER(two, FtpServerKind::Pyftpdlib, "127.0.0.222");
    QVERIFY(one.WriteFile("a.txt", "1") && two.WriteFile("a.txt", "22") &&
            one.WriteFile("b.txt", "1"));
    QVERIFY(Show({1000, 600}, WindowWait::Active));
    QVERIFY(ConnectBoth(TypedLogin(one), TypedLogin(two)));
    Key(Qt::Key_D, Qt::ControlModifier);
    PaneSession& local = Window->LocalPane();
    QCOMPARE(MarksShown(local), (QStringList{"a.txt=different", "b.txt=only here"}));
    const QPalette before = QApplication::palette();
    const QColor lightTint =
        CompareTint(TCompareMark::Different, local.View->DetailsView()->palette());
    QApplication::setPalette(Palette(QColor(0x1e, 0x1e, 0x1e), QColor(0xdc, 0xdc, 0xdc)));
    QTRY_COMPARE_WITH_TIMEOUT(local.View->DetailsView()->palette().color(QPalette::Base),
                              QColor(0x1e, 0x1e, 0x1e), 2000);
    const bool followed = QTest::qWaitFor([&] { return WrongTints(local).isEmpty(); }, 2000);
    const QString wrong = WrongTints(local);
    const QColor darkTint =
        CompareTint(TCompareMark::Different, local.View->DetailsView()->palette());
    QApplication::setPalette(before);
    QVERIFY2(followed, qPrintable(wrong));
    QVERIFY(darkTint != lightTint);
    QCOMPARE(WrongTints(Window->RemotePane()), QString());
}

QTEST_MAIN(TestCompareWindow)
#include "tst_compare_window.moc"
