// The decisions behind the toolbar and the status extras: why a command is not offered, the
// readable sizes and the folder summary, the look of a log line, the walks' end lines.

#include "mainwindow/main_commands.h"

#include <QTest>

namespace {
// The members stand for, in order, whether the pane has a session, what it is doing and how many
// entries are selected. The fourth, left out here, is set only in kIdleListing.
const TPaneFacts kIdle{true, paIdle, 2};
const TPaneFacts kIdleNothingSelected{true, paIdle, 0};
// kNoSession and kLoggingIn carry the same activity. Only the first flag separates them, and it
// decides between "Connect the ... pane first" and "Wait until the ... pane has logged in".
const TPaneFacts kNoSession{false, paNotConnected, 0};
const TPaneFacts kLoggingIn{true, paNotConnected, 0};
// Two entries are selected here, so a refusal can come only from the activity and not from an
// empty selection.
const TPaneFacts kChangingFolder{true, paChangingDirectory, 2};
// The activity alone says idle. The last flag must still make the pane count as not idle.
const TPaneFacts kIdleListing{true, paIdle, 2, true};
} // namespace

// QTest carries column values in QVariant, which has to know these types. The macro specialises a
// Qt template, so it must stay outside the unnamed namespace.
Q_DECLARE_METATYPE(TPaneFacts)
Q_DECLARE_METATYPE(TLogLineLook)

class TestCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its data slot by name: transferRefusal_data() fills the table,
    // then transferRefusal() runs once for each row. Rename both together, or the QFETCH calls
    // find no data.
    void transferRefusal_data();
    void transferRefusal();
    void moveAndNewFolderRefusal();
    void pairCheckRefusal_data();
    void pairCheckRefusal();
    void readableSize_data();
    void readableSize();
    void folderSummary_data();
    void folderSummary();
    void logLineLook_data();
    void logLineLook();
    void doneLines();
};

// Each row streams its values in the order of these columns, and the test fetches them by the same
// names and types.
void TestCommands::transferRefusal_data() {
    QTest::addColumn<TPaneFacts>("source");
    QTest::addColumn<TPaneFacts>("target");
    QTest::addColumn<bool>("fromLeft");
    QTest::addColumn<bool>("walk");
    QTest::addColumn<QString>("refusal");
    // An empty string means the command is offered.
    QTest::newRow("both ready") << kIdle << kIdle << true << false << QString();
    QTest::newRow("right pane never connected")
        << kIdle << kNoSession << true << false << "Connect the right pane first";
    // fromLeft is false, so the first facts belong to the right pane and the target is the left
    // one. The same facts as in the row above must now name the other pane.
    QTest::newRow("left pane never connected, from the right")
        << kIdle << kNoSession << false << false << "Connect the left pane first";
    // Neither pane has a session, so both could be named. The expected text fixes the order: the
    // source's trouble is reported first.
    QTest::newRow("source checked before target")
        << kNoSession << kNoSession << true << false << "Connect the left pane first";
    QTest::newRow("target logging in")
        << kIdle << kLoggingIn << true << false << "Wait until the right pane has logged in";
    QTest::newRow("source busy") << kChangingFolder << kIdle << false << false
                                 << "Wait until the right pane is idle";
    QTest::newRow("target idle but listing")
        << kIdle << kIdleListing << true << false << "Wait until the right pane is idle";
    // The selection that counts is the source's. The target has two entries selected, and they do
    // not help.
    QTest::newRow("nothing selected") << kIdleNothingSelected << kIdle << true << false
                                      << "Select files or folders in the left pane first";
    // Both panes are ready with a selection, so the walk flag alone causes this refusal.
    QTest::newRow("a walk runs") << kIdle << kIdle << true << true
                                 << "Wait until the running transfer or delete has ended";
}

void TestCommands::transferRefusal() {
    QFETCH(TPaneFacts, source);
    QFETCH(TPaneFacts, target);
    QFETCH(bool, fromLeft);
    QFETCH(bool, walk);
    QFETCH(QString, refusal);
    QCOMPARE(TransferRefusal(source, target, fromLeft, walk), refusal);
}

// These checks take the facts of one pane, whether it is the left one, and whether a walk runs.
// The second argument only picks the pane's name in the text, as the false in the second check
// shows with "right pane".
void TestCommands::moveAndNewFolderRefusal() {
    QCOMPARE(MoveRefusal(kIdle, true, false), QString());
    QCOMPARE(MoveRefusal(kIdleNothingSelected, false, false),
             QString("Select what to move in the right pane first"));
    QCOMPARE(MoveRefusal(kNoSession, true, false), QString("Connect the left pane first"));
    QCOMPARE(MoveRefusal(kIdle, true, true),
             QString("Wait until the running transfer or delete has ended"));
    QCOMPARE(DeleteRefusal(kIdleNothingSelected, true, false),
             QString("Select what to delete in the left pane first"));
    QCOMPARE(DeleteRefusal(kIdle, true, false), QString());
    // A new folder needs no selection.
    QCOMPARE(NewFolderRefusal(kIdleNothingSelected, true, false), QString());
    QCOMPARE(NewFolderRefusal(kNoSession, false, false), QString("Connect the right pane first"));
    // The pane has a session and a selection but is changing folder, so being busy is enough to
    // refuse a new folder.
    QCOMPARE(NewFolderRefusal(kChangingFolder, true, false),
             QString("Wait until the left pane is idle"));
}

void TestCommands::pairCheckRefusal_data() {
    QTest::addColumn<TPaneFacts>("left");
    QTest::addColumn<TPaneFacts>("right");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("refusal");
    // The test logs in sessions of its own: busy panes and empty selections are no reason.
    QTest::newRow("both logged in, busy, nothing selected")
        << kChangingFolder << kIdleNothingSelected << false << QString();
    // The right pane is ready, so the text has to come from the left pane's missing session.
    QTest::newRow("left never connected")
        << kNoSession << kIdle << false << "Connect the left pane first";
    QTest::newRow("right logging in")
        << kIdle << kLoggingIn << false << "Wait until the right pane has logged in";
    // Both panes are ready. Only the running flag can refuse here, with a text of its own that
    // differs from the one for a running walk.
    QTest::newRow("a test runs") << kIdle << kIdle << true
                                 << "Wait until the running site-to-site test has ended";
}

void TestCommands::pairCheckRefusal() {
    QFETCH(TPaneFacts, left);
    QFETCH(TPaneFacts, right);
    QFETCH(bool, running);
    QFETCH(QString, refusal);
    QCOMPARE(PairCheckRefusal(left, right, running), refusal);
}

// The numbers are cast to qint64 because QTest checks each value against its column's type at run
// time, and a plain int would not match.
void TestCommands::readableSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << qint64(0) << "0 bytes";
    QTest::newRow("one byte") << qint64(1) << "1 byte";
    QTest::newRow("below a KiB") << qint64(1023) << "1023 bytes";
    QTest::newRow("one KiB") << qint64(1024) << "1.0 KiB";
    QTest::newRow("one and a half KiB") << qint64(1536) << "1.5 KiB";
    // 12 * 1024 + 700 is 12988 bytes, or 12.68 KiB. The smaller values in this table keep one
    // decimal, while this one is rounded to a whole 13.
    QTest::newRow("tens of KiB rounded") << qint64(12 * 1024 + 700) << "13 KiB";
    // 1048556 bytes are 1023.98 KiB, which would round to "1024 KiB". The unit therefore has to be
    // chosen with the rounding in mind, not by the byte count alone.
    QTest::newRow("just under a MiB takes the MiB") << qint64(1024 * 1024 - 20) << "1.0 MiB";
    // The cast on the first factor makes the whole product 64-bit; 5 * 1024 * 1024 * 1024 is
    // 5368709120 and would overflow an int.
    QTest::newRow("GiB") << qint64(5) * 1024 * 1024 * 1024 << "5.0 GiB";
    // The largest value is 2^63 - 1, one byte short of 8 EiB, so it rounds up to 8.0.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8.0 EiB";
}

void TestCommands::readableSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(ReadableSize(bytes), text);
}

void TestCommands::folderSummary_data() {
    // Builds an entry whose size is text, as the summary has to read it. The name plays no part in
    // the expected results, so all entries share one.
    const auto entry = [](TEntryKind kind, const QString& size) {
        TListedEntry e;
        e.Name = QStringLiteral("x");
        e.Kind = kind;
        e.Size = size;
        return e;
    };
    QTest::addColumn<QList<TListedEntry>>("entries");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("text");
    // Files and folders are both named even at zero, while links are mentioned only when there are
    // some.
    QTest::newRow("empty folder") << QList<TListedEntry>{} << false
                                  << "0 files and 0 folders, 0 bytes in total";
    // The files add up to 1000 + 536 + 0 = 1536 bytes. Counting the folder's 4096 would give 5632
    // and fail both rows below.
    const QList<TListedEntry> mixed = {
        entry(TEntryKind::File, "1000"), entry(TEntryKind::File, "536"),
        entry(TEntryKind::Folder, "4096"), // a folder's own size is not content
        entry(TEntryKind::File, "0")};
    QTest::newRow("files and a folder, bytes")
        << mixed << false << "3 files and 1 folder, 1,536 bytes in total";
    QTest::newRow("files and a folder, readable")
        << mixed << true << "3 files and 1 folder, 1.5 KiB in total";
    // The link's 7 bytes stay out, so the total is 1 and takes the singular "byte".
    QTest::newRow("links counted apart, their size left out")
        << QList<TListedEntry>{entry(TEntryKind::File, "1"), entry(TEntryKind::Link, "7"),
                               entry(TEntryKind::Folder, "")}
        << false << "1 file, 1 folder and 1 link, 1 byte in total";
    // "12k" and "-5" still count as files but add 0. The remaining 5000000000 does not fit in 32
    // bits, so the sum has to be 64-bit.
    QTest::newRow("sizes that are no number add nothing")
        << QList<TListedEntry>{entry(TEntryKind::File, "12k"), entry(TEntryKind::File, "-5"),
                               entry(TEntryKind::File, "5000000000")}
        << false << "3 files and 0 folders, 5,000,000,000 bytes in total";
}

void TestCommands::folderSummary() {
    QFETCH(QList<TListedEntry>, entries);
    QFETCH(bool, readable);
    QFETCH(QString, text);
    // The locale is passed in so that the commas in "1,536" do not depend on the machine running
    // the test.
    QCOMPARE(FolderSummary(entries, readable, QLocale(QLocale::English, QLocale::UnitedStates)),
             text);
}

void TestCommands::logLineLook_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("note");
    QTest::addColumn<TLogLineLook>("look");
    // A server line is an error when it starts with a three-digit code beginning with 4 or 5 and a
    // space or hyphen follows. The rows below miss one part of that each.
    QTest::newRow("refusal") << "550 No such file or directory." << false << TLogLineLook::Error;
    QTest::newRow("transient refusal") << "421 Timeout." << false << TLogLineLook::Error;
    QTest::newRow("continued refusal") << "530-Login incorrect" << false << TLogLineLook::Error;
    QTest::newRow("success") << "226 Transfer complete." << false << TLogLineLook::Plain;
    QTest::newRow("intermediate") << "331 Password required" << false << TLogLineLook::Plain;
    QTest::newRow("sent command") << "RETR 550.txt" << false << TLogLineLook::Plain;
    // The leading space keeps the code from standing at the start of the line.
    QTest::newRow("text of a multi-line reply")
        << " 550 in a message" << false << TLogLineLook::Plain;
    // The fourth character is a digit, so 550 is only the beginning of a longer number.
    QTest::newRow("code without separator") << "5500 files" << false << TLogLineLook::Plain;
    // There is no fourth character to look at, so the check must cope with a line of exactly
    // three.
    QTest::newRow("too short") << "550" << false << TLogLineLook::Plain;
    // A note carries no reply code. The flag makes this text an error, while the TLS description
    // below stays plain despite the same flag.
    QTest::newRow("engine failure note") << "No greeting in 60 s" << true << TLogLineLook::Error;
    QTest::newRow("TLS description note")
        << "TLS: TLSv1.3, TLS_AES_256_GCM_SHA384" << true << TLogLineLook::Plain;
}

void TestCommands::logLineLook() {
    QFETCH(QString, line);
    QFETCH(bool, note);
    QFETCH(TLogLineLook, look);
    QCOMPARE(LogLineLook(line, note), look);
}

void TestCommands::doneLines() {
    QCOMPARE(TransferDoneLine(3, 0, 0), QString("Transfer done: 3 files copied"));
    // The arguments are copied, not copied and skipped. Parts that are zero are left out, as the
    // check above shows, and a single file takes the singular.
    QCOMPARE(TransferDoneLine(1, 2, 1), QString("Transfer done: 1 file copied, 2 not copied, "
                                                "1 skipped"));
    QCOMPARE(DeleteDoneLine(4, 0), QString("Delete done: 4 removed"));
    // The removed count is written even at zero, unlike the count of failures.
    QCOMPARE(DeleteDoneLine(0, 1), QString("Delete done: 0 removed, 1 not deleted"));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
