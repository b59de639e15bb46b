// The transfer's decisions that need neither a socket nor a widget: the entry record a listing
// line becomes, and the walk's name rules.

#include "mainwindow/listedentry.h"

#include <QTest>

Q_DECLARE_METATYPE(TFTPServerType)
Q_DECLARE_METATYPE(TListedEntry)
Q_DECLARE_METATYPE(std::optional<TListedEntry>)

namespace {

TListedEntry Entry(const QString& name, TEntryKind kind, const QString& size, const QString& date,
                   const QString& owner, const QString& group, const QString& permissions) {
    return {name, kind, size, date, owner, group, permissions};
}

} // namespace

namespace QTest {
template <> char* toString(const std::optional<TListedEntry>& e) {
    if (!e)
        return qstrdup("no entry");
    return QTest::toString(QStringLiteral("name='%1' kind=%2 size='%3' date='%4' owner='%5' "
                                          "group='%6' permissions='%7'")
                               .arg(e->Name)
                               .arg(int(e->Kind))
                               .arg(e->Size, e->Date, e->Owner, e->Group, e->Permissions));
}
} // namespace QTest

class TestTransferLogic : public QObject {
    Q_OBJECT
private slots:
    void listedEntry_data();
    void listedEntry();
    void entryImage();
};

void TestTransferLogic::listedEntry_data() {
    QTest::addColumn<TFTPServerType>("kind");
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<TListedEntry>>("expected");
    using K = TEntryKind;
    QTest::newRow("unix file") << ftpstUNIX
                               << "-rw-r--r--   1 joe      staff        1000 Jan  1  2020 a.txt"
                               << std::optional(Entry("a.txt", K::File, "1000", "Jan 1 2020", "joe",
                                                      "staff", "-rw-r--r--"));
    QTest::newRow("unix folder") << ftpstDefault
                                 << "drwxr-xr-x   2 ftp      ftp          4096 Mar  3 09:15 pub"
                                 << std::optional(Entry("pub", K::Folder, "4096", "Mar 3 09:15",
                                                        "ftp", "ftp", "drwxr-xr-x"));
    QTest::newRow("unix link target cut")
        << ftpstUNIX << "lrwxrwxrwx   1 ftp      ftp             3 Feb  3  2023 to-pub -> pub"
        << std::optional(Entry("to-pub", K::Link, "3", "Feb 3 2023", "ftp", "ftp", "lrwxrwxrwx"));
    // Joined records split on "*"; the record keeps such a name whole.
    QTest::newRow("star in name") << ftpstUNIX
                                  << "-rw-r--r--   1 joe      staff           5 Jan  1  2020 a*b*c"
                                  << std::optional(Entry("a*b*c", K::File, "5", "Jan 1 2020", "joe",
                                                         "staff", "-rw-r--r--"));
    QTest::newRow("total line") << ftpstUNIX << "total 12" << std::optional<TListedEntry>();
    QTest::newRow("empty line") << ftpstUNIX << "" << std::optional<TListedEntry>();
    QTest::newRow("windows nt folder, no owner or group")
        << ftpstWinNT << "01-02-20  10:30AM       <DIR>          Docs"
        << std::optional(Entry("Docs", K::Folder, "0", "01-02-20 10:30AM", "", "", "01-02-20"));
    QTest::newRow("line without a blank")
        << ftpstUNIX << "-rw-r--r--" << std::optional<TListedEntry>();
}

void TestTransferLogic::listedEntry() {
    QFETCH(TFTPServerType, kind);
    QFETCH(QString, line);
    QFETCH(std::optional<TListedEntry>, expected);
    QCOMPARE(ListedEntryFromLine(kind, line), expected);
}

void TestTransferLogic::entryImage() {
    QCOMPARE(EntryImageIndex(TEntryKind::Folder), iiFolder);
    QCOMPARE(EntryImageIndex(TEntryKind::Link), iiLinkedFolder);
    QCOMPARE(EntryImageIndex(TEntryKind::File), iiDocument);
    QCOMPARE(int(iiFolder), 0);
    QCOMPARE(int(iiLinkedFolder), 1);
    QCOMPARE(int(iiDocument), 2);
}

QTEST_APPLESS_MAIN(TestTransferLogic)
#include "tst_transfer_logic.moc"
