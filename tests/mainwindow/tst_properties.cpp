// The properties dialog without a server: the permission word read into nine bits and the mode
// text they give, the record of the selected entry found among look-alikes, the dialog's
// controls filled from a record, the boxes changing the mode, and an entry without a record.

#include "engine/ftp.h"
#include "mainwindow/properties.h"
#include "scriptedprompt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Same order as the permission bits: owner, group, world, and read, write, execute within each.
// The digits gathered from the boxes in this order can therefore be compared with a nine-digit bit
// string.
const char* const kBoxes[9] = {"chkOwnerRead", "chkOwnerWrite", "chkOwnerExe",
                               "chkGroupRead", "chkGroupWrite", "chkGroupExe",
                               "chkWorldRead", "chkWorldWrite", "chkWorldExe"};

// Writes one digit per bit in array order, so a failed compare prints the whole pattern instead of
// one wrong index.
QString BitsText(const TPermissionBits& bits) {
    QString text;
    for (const bool bit : bits)
        text += bit ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// Date, owner and group are fixed because dialogShowsTheRecord expects exactly these values; the
// default size gives its "10 bytes".
TListedEntry Entry(const QString& name, const QString& permissions, const QString& size = "10") {
    TListedEntry entry;
    entry.Name = name;
    entry.Size = size;
    entry.Date = "Dec 22 10:00";
    entry.Owner = "ann";
    entry.Group = "staff";
    entry.Permissions = permissions;
    return entry;
}

// The result of findChild is used without a null check, so label must be the object name of a
// QLabel inside the dialog.
QString Text(const QDialog& dialog, const char* label) {
    return dialog.findChild<QLabel*>(label)->text();
}

} // namespace

// Qt Test runs the private slots in declared order and pairs a slot with the one of the same name
// ending in _data, calling the test once per row. No state is kept between tests: those that need
// a dialog build their own.
class TestProperties : public QObject {
    Q_OBJECT
private slots:
    void permissionWordToMode_data();
    void permissionWordToMode();
    void recordOfTheSelectedEntry_data();
    void recordOfTheSelectedEntry();
    void dialogShowsTheRecord();
    void boxesChangeTheMode();
    void noRecordClosesWithMessage();
};

void TestProperties::permissionWordToMode_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("mode");
    QTest::newRow("rw-r--r--") << "-rw-r--r--"
                               << "110100100"
                               << "644";
    // The digits would be 0, 4, 4; the mode is written as a number, so the leading zero is
    // dropped.
    QTest::newRow("---r--r-- has no leading zero") << "----r--r--"
                                                   << "000100100"
                                                   << "44";
    // The s and t stand in execute positions: rws gives 7, r-x gives 5 and r-t gives 5. The nine
    // bits have no place for setuid or sticky themselves.
    QTest::newRow("setuid and sticky count as execute") << "-rwsr-xr-t"
                                                        << "111101101"
                                                        << "755";
    // A mode of zero still gives one digit, not an empty text.
    QTest::newRow("nothing set") << "----------"
                                 << "000000000"
                                 << "0";
    QTest::newRow("no word at all") << ""
                                    << "000000000"
                                    << "0";
    QTest::newRow("folder type ignored") << "drwxr-x---"
                                         << "111101000"
                                         << "750";
    // Only the owner's three positions exist here; the six missing ones must read as clear.
    QTest::newRow("short word leaves the rest clear") << "-rwx"
                                                      << "111000000"
                                                      << "700";
    // The plus is the eleventh character, after the type and the nine permission positions.
    QTest::newRow("positions beyond 10 ignored") << "-rw-------+"
                                                 << "110000000"
                                                 << "600";
    QTest::newRow("world only") << "-------rwx"
                                << "000000111"
                                << "7";
    QTest::newRow("every bit") << "lrwxrwxrwx"
                               << "111111111"
                               << "777";
}

void TestProperties::permissionWordToMode() {
    QFETCH(QString, word);
    QFETCH(QString, bits);
    QFETCH(QString, mode);
    const TPermissionBits read = PermissionBitsFromWord(word);
    QCOMPARE(BitsText(read), bits);
    QCOMPARE(ModeText(read), mode);
}

void TestProperties::recordOfTheSelectedEntry_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("size"); // of the record found; "none" for no record
    // The list holds "ab" before "a", so a search by prefix would stop at the wrong record and
    // give 2.
    QTest::newRow("a among a and ab") << "a"
                                      << "1";
    QTest::newRow("ab among a and ab") << "ab"
                                       << "2";
    QTest::newRow("a name holding a star") << "x*y"
                                           << "3";
    // The two records have sizes 4 and 5; the later one must win.
    QTest::newRow("the last of two records of one name") << "twice"
                                                         << "5";
    QTest::newRow("no record") << "missing"
                               << "none";
    // Taken as a wildcard, the star would match some record; taken literally, it equals no name in
    // the list.
    QTest::newRow("a star alone matches nothing else") << "*"
                                                       << "none";
}

void TestProperties::recordOfTheSelectedEntry() {
    QFETCH(QString, caption);
    QFETCH(QString, size);
    // Each record has its own size, which lets the size alone tell which one was found, even
    // between the two of the same name.
    const QList<TListedEntry> entries = {Entry("ab", "-", "2"), Entry("a", "-", "1"),
                                         Entry("x*y", "-", "3"), Entry("twice", "-", "4"),
                                         Entry("twice", "-", "5")};
    const TListedEntry* found = FindPropertyEntry(entries, caption);
    QCOMPARE(found ? found->Size : QString("none"), size);
}

void TestProperties::dialogShowsTheRecord() {
    TFtp ftp;
    TScriptedPrompt prompt;
    // The selected entry comes second and differs from the first in size and permissions, so
    // showing the wrong record fails the checks below.
    TfrmProperties dialog({Entry("a", "-rw-r--r--", "1000"), Entry("x*y", "-rwxr-x---")}, "x*y",
                          ftp, prompt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("Properties"));
    QCOMPARE(dialog.size(), QSize(313, 323));
    QCOMPARE(Text(dialog, "lblFileName"), QString("Filename:"));
    QCOMPARE(Text(dialog, "lblFileSize"), QString("Size:"));
    QCOMPARE(Text(dialog, "Label3"), QString("Date:"));
    QCOMPARE(Text(dialog, "lblWho"), QString("Owner/Group:"));
    QCOMPARE(Text(dialog, "Label1"), QString("Not all servers support premission changes"));
    QCOMPARE(Text(dialog, "lblName"), QString("x*y"));
    QCOMPARE(Text(dialog, "lblSize"), QString("10 bytes"));
    QCOMPARE(Text(dialog, "lblDate"), QString("Dec 22 10:00"));
    QCOMPARE(Text(dialog, "lblOwner"), QString("ann / staff"));
    QCOMPARE(Text(dialog, "pnlPriv"), QString("750"));
    QCOMPARE(dialog.InitialMode(), QString("750"));
    QString checked;
    for (const char* box : kBoxes)
        checked += dialog.findChild<QCheckBox*>(box)->isChecked() ? '1' : '0';
    // Read in threes, 111 101 000 is 7, 5, 0, which agrees with the mode text.
    QCOMPARE(checked, QString("111101000"));
    QCOMPARE(dialog.findChild<QGroupBox*>("grpGroup")->title(), QString("Group"));
    auto* ok = dialog.findChild<QPushButton*>("btnOK");
    QVERIFY(ok->isDefault());
    QCOMPARE(QApplication::focusWidget(), ok);
    QVERIFY(prompt.Messages.isEmpty());
}

void TestProperties::boxesChangeTheMode() {
    TFtp ftp;
    TScriptedPrompt prompt;
    TfrmProperties dialog({Entry("a", "-rw-r--r--")}, "a", ftp, prompt);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(Text(dialog, "pnlPriv"), QString("644"));
    // Group write adds 2 to the middle digit, turning 644 into 664.
    QTest::mouseClick(dialog.findChild<QCheckBox*>("chkGroupWrite"), Qt::LeftButton);
    QCOMPARE(Text(dialog, "pnlPriv"), QString("664"));
    for (const char* box : kBoxes) {
        auto* check = dialog.findChild<QCheckBox*>(box);
        // A click toggles, so only ticked boxes are clicked. From 664 that is five of the nine.
        if (check->isChecked())
            QTest::mouseClick(check, Qt::LeftButton);
    }
    QCOMPARE(Text(dialog, "pnlPriv"), QString("0"));
    // The space bar on the focused box counts as a click.
    auto* exe = dialog.findChild<QCheckBox*>("chkWorldExe");
    exe->setFocus();
    QTest::keyClick(exe, Qt::Key_Space);
    QCOMPARE(Text(dialog, "pnlPriv"), QString("1"));
    // The initial mode stays as read from the record, whatever the boxes did since.
    QCOMPARE(dialog.InitialMode(), QString("644"));
}

void TestProperties::noRecordClosesWithMessage() {
    TFtp ftp;
    TScriptedPrompt prompt;
    // The only record is "ab", which must not be taken for "a".
    TfrmProperties dialog({Entry("ab", "-rw-r--r--")}, "a", ftp, prompt);
    dialog.show();
    // Checked without waiting, so the message must have been given by the time show() returns.
    QCOMPARE(prompt.Messages, QStringList({"Property information not available for this file"}));
    // The closing may need the event loop, so this polls for up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 5000);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestProperties)
#include "tst_properties.moc"
