// The delete walk's pure helpers (the last part of a path, the folder check, the closing
// report) and the walk itself without a widget: one plain TFtp against a scripted tree, wired
// as the window wires it.

#include "mainwindow/deletewalk.h"
#include "scriptedprompt.h"
#include "walkharness.h"

#include <QTest>

// Table-driven slots check three text and path functions row by row, and a last slot runs a
// complete recursive delete over a fake FTP connection. In that slot the component's callbacks
// drive everything: each completion goes to the walk, which sends the next command, until the
// listing after the return to the start folder sets a local flag. The commands, questions,
// messages and statuses recorded on the way are then compared with the expected order.
class TestFileOps : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row it added.
    void lastPathPart_data();
    void lastPathPart();
    void sameFolder_data();
    void sameFolder();
    void failureText_data();
    void failureText();
    void walkWithoutWidgets();
};

void TestFileOps::lastPathPart_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("part");
    QTest::newRow("absolute file") << "/pub/X/Z/w"
                                   << "w";
    QTest::newRow("one level") << "/a"
                               << "a";
    // A separator in last position does not split the path, so the cut falls at the one before it
    // and the slash stays in the result.
    QTest::newRow("trailing separator not counted") << "/pub/X/"
                                                    << "X/";
    QTest::newRow("backslash") << "C:\\work\\file.txt"
                               << "file.txt";
    QTest::newRow("mixed, the last one wins") << "/pub\\old/a\\b"
                                              << "b";
    QTest::newRow("no separator") << "a"
                                  << "";
    QTest::newRow("separator alone") << "/"
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
    // The final slash is passed over, the one at index 4 is taken as the separator, and what
    // follows it is the single "/".
    QTest::newRow("two separators at the end") << "/pub//"
                                               << "/";
    QTest::newRow("relative with separator") << "old\\a"
                                             << "a";
}

// The QFETCH names and types must match the columns declared in the data slot.
void TestFileOps::lastPathPart() {
    QFETCH(QString, path);
    QFETCH(QString, part);
    QCOMPARE(LastPathPart(path), part);
}

void TestFileOps::sameFolder_data() {
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "/pub/X"
                           << "/pub/X" << true;
    QTest::newRow("trailing slash reported") << "/pub/X/"
                                             << "/pub/X" << true;
    // Ignoring a trailing slash must not make the root compare as different from itself.
    QTest::newRow("root") << "/"
                          << "/" << true;
    QTest::newRow("parent reported") << "/pub"
                                     << "/pub/X" << false;
    QTest::newRow("case differs") << "/pub/x"
                                  << "/pub/X" << false;
    QTest::newRow("prefix only") << "/pub/XY"
                                 << "/pub/X" << false;
}

void TestFileOps::sameFolder() {
    QFETCH(QString, reported);
    QFETCH(QString, wanted);
    QFETCH(bool, same);
    QCOMPARE(SameFolder(reported, wanted), same);
}

void TestFileOps::failureText_data() {
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("one") << QStringList({"/pub/a"}) << "1 entry was not deleted: /pub/a";
    QTest::newRow("two") << QStringList({"/pub/a", "/pub/X"})
                         << "2 entries were not deleted: /pub/a, /pub/X";
    // The count covers all seven paths, but only the first five are named before the dots.
    QTest::newRow("more than five named") << QStringList({"/1", "/2", "/3", "/4", "/5", "/6", "/7"})
                                          << "7 entries were not deleted: /1, /2, /3, /4, /5, ...";
}

void TestFileOps::failureText() {
    QFETCH(QStringList, failed);
    QFETCH(QString, text);
    QCOMPARE(DeleteFailureText(failed), text);
}

void TestFileOps::walkWithoutWidgets() {
    FakeFtpServer server;
    FakeTree tree(server);
    tree.AddFolder("/", "pub");
    tree.AddFile("/pub", "a");
    tree.AddFolder("/pub", "X");
    tree.AddFile("/pub/X", "y");
    tree.AddFolder("/pub/X", "Z");
    tree.AddFile("/pub/X/Z", "w");
    for (const QByteArray verb : {QByteArray("DELE"), QByteArray("RMD")})
        server.On(verb, "250 removed\r\n");
    // This path must get the refusal although the plain DELE rule above also fits it.
    server.On("DELE /pub/X/y", "550 busy file\r\n");

    HarnessPane pane(true);
    TWalkQueues queues;
    TScriptedPrompt prompt;
    // One answer for each folder, X and then Z; the files are deleted without a question.
    prompt.ConfirmAnswers = {true, true};
    TDeleteWalk walk(queues, prompt);
    TFtp& ftp = pane.Ftp;
    AimAtFakeServer(ftp, server, "/pub");
    // The window's wiring: completions to the walk, a listing of an entered folder to its
    // queueing, any other listing makes the pane idle.
    ftp.OnLoggedIn = [&](QObject*) { pane.Refresh(); };
    ftp.OnFileDeleted = [&](QObject*) { walk.FileDeleted(ftp.Success()); };
    ftp.OnDirectoryDeleted = [&](QObject*) { walk.DirectoryDeleted(ftp.Success()); };
    ftp.OnDirectoryChanged = [&](QObject*) {
        if (!walk.DirectoryChanged(ftp.Success()))
            pane.Refresh();
    };
    bool finished = false;
    ftp.OnListingDone = [&](QObject*) {
        pane.Fill();
        if (pane.Activity() == paDeleting) {
            walk.QueueFolderForDelete();
            return;
        }
        // Read before MarkIdle, which ends the activity. The listing after login is neither
        // deleting nor returning, so it leaves finished false.
        const bool returned = pane.Activity() == paReturningAfterDelete;
        pane.MarkIdle();
        if (returned) {
            walk.Finished();
            finished = true;
        }
    };
    ftp.Connect();
    QVERIFY(WaitUntil([&] { return pane.Activity() == paIdle; }, WalkHarness::WaitMs));
    pane.Select({"a", "X"});
    pane.Statuses.clear();
    // Commands sent by the login and first listing are left out of the comparison below.
    const int before = int(server.Commands().size());
    QVERIFY(walk.Start(pane));
    QVERIFY(walk.Running());
    QVERIFY(pane.Busy);
    QVERIFY(WaitUntil([&] { return finished; }, WalkHarness::WaitMs));
    QStringList sent = server.Commands().mid(before);
    sent = sent.filter(QRegularExpression("^(DELE|RMD|CWD|LIST)"));
    // The order is depth first: a folder's RMD follows its contents. The refused y does not stop
    // the walk, and RMD /pub/X is still sent and gets the scripted 250.
    QCOMPARE(sent, QStringList({"DELE /pub/a", "CWD /pub/X", "LIST -al", "DELE /pub/X/y",
                                "CWD /pub/X/Z", "LIST -al", "DELE /pub/X/Z/w", "RMD /pub/X/Z",
                                "RMD /pub/X", "CWD /pub", "LIST -al"}));
    QCOMPARE(prompt.Questions, QStringList({"Delete /pub/X ?", "Delete /pub/X/Z ?"}));
    QCOMPARE(prompt.Messages, QStringList({"1 entry was not deleted: /pub/X/y"}));
    // Removed are a, w, Z and X; the refused y is not counted.
    QCOMPARE(walk.RemovedCount(), 4);
    QVERIFY(!walk.Running());
    QCOMPARE(pane.Statuses.first(), QString("Deleting files"));
    // Only a was gone at this point, since y had failed. By the time X is removed, w and Z have
    // raised the count to 3.
    QVERIFY(pane.Statuses.contains("Deleting: w (1 removed)"));
    QVERIFY(pane.Statuses.contains("Deleting: X (3 removed)"));
    QCOMPARE(pane.Statuses.last(), QString("Idle"));
    QCOMPARE(queues.LocalBasePath, QString("/pub"));
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestFileOps)
#include "tst_fileops.moc"
