// The delete walk against scripted servers that misbehave: listings whose names hold "../" or
// "/", a refused change of folder, a server that reports another folder than the one entered,
// refused deletes reported at the end; and operations kept apart: nothing starts while a walk
// runs on either pane or while the pane's component is still busy.

#include "mainwindow/deletewalk.h"
#include "sites/settings.h"
#include "tests/support/fakeftpserver.h"
#include "tst_fileops_helpers.h"

#include <QMap>
#include <QTemporaryDir>

namespace {

// A folder tree the scripted server serves: the current folder, a listing per folder, and the
// replies of CWD, DELE and RMD (250 unless a test refuses a path).
class FakeTree {
public:
    explicit FakeTree(FakeFtpServer& server) : FServer(server) {
        server.AddLoginRules();
        server.On("TYPE", "200 type set\r\n");
        server.On("PORT", "200 port ok\r\n");
        server.On("PWD", [this](FakeFtpServer& s, const QByteArray&) {
            s.Send("257 \"" + Reported.toUtf8() + "\" is current\r\n");
        });
        server.On("CWD", [this](FakeFtpServer& s, const QByteArray& line) { Cwd(s, line); });
        server.On("LIST", [this](FakeFtpServer& s, const QByteArray&) { List(s); });
        for (const QByteArray verb : {QByteArray("DELE"), QByteArray("RMD"), QByteArray("MKD")})
            server.On(verb, [this, verb](FakeFtpServer& s, const QByteArray& line) {
                Answer(s, line.mid(verb.size() + 1));
            });
    }
    QMap<QString, QStringList> Listings; // folder -> listing lines
    QStringList RefusedCwd;              // folders whose CWD gets 550
    QStringList Refused;                 // paths whose DELE, RMD or MKD gets 550
    QStringList Stalled;                 // command lines left unanswered until Release()
    QString Current = "/";
    QString Reported = "/"; // what PWD says; follows Current unless a test makes it lie
    bool ReportCurrent = true;

    // Answers the stalled command.
    void Release() { Answer(FServer, FHeld); }

private:
    void Cwd(FakeFtpServer& s, const QByteArray& line) {
        const QString path = QString::fromUtf8(line.mid(4));
        if (path.isEmpty()) { // the login's CWD to no start folder
            s.Send("250 ok\r\n");
            return;
        }
        if (RefusedCwd.contains(path) || !Listings.contains(path)) {
            s.Send("550 " + path.toUtf8() + ": no such folder\r\n");
            return;
        }
        Current = path;
        if (ReportCurrent)
            Reported = path;
        s.Send("250 ok\r\n");
    }
    void List(FakeFtpServer& s) {
        s.Send("150 here it comes\r\n");
        if (!s.OpenData())
            return;
        s.SendData(Listings.value(Current).join("\r\n").toUtf8() + "\r\n");
        s.CloseData();
        s.Send("226 done\r\n");
    }
    void Answer(FakeFtpServer& s, const QByteArray& pathBytes) {
        const QString path = QString::fromUtf8(pathBytes);
        if (Stalled.removeOne(path)) {
            FHeld = pathBytes;
            return;
        }
        s.Send(Refused.contains(path) ? "550 refused\r\n" : "250 ok\r\n");
    }
    FakeFtpServer& FServer;
    QByteArray FHeld;
};

QString File(const QString& name) {
    return "-rw-r--r--   1 ann  staff  10 Dec 22 10:00 " + name;
}
QString Folder(const QString& name) {
    return "drwxr-xr-x   2 ann  staff  512 Dec 22 10:00 " + name;
}

// The paths of every DELE, RMD and CWD in the commands.
QStringList TouchedPaths(const QStringList& commands) {
    QStringList paths;
    for (const QString& c : commands) {
        for (const char* verb : {"DELE ", "RMD ", "CWD "})
            if (c.startsWith(QLatin1String(verb)))
                paths.append(c.mid(int(strlen(verb))));
    }
    return paths;
}

} // namespace

class TestFileOpsHostile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hostileNamesStayInsideTheSelection();
    void refusedFolderChangeDeletesNothingWhereTheServerStayed();
    void serverReportingAnotherFolderIsNotDeletedIn();
    void refusedDeletesAreReportedAtTheEnd();
    void nothingStartsWhileAWalkRuns_data();
    void nothingStartsWhileAWalkRuns();
    void busyComponentLeavesThePaneAlone();
    void sessionEndingMidWalkEndsTheWalk();

private:
    // Connects the pane to a tree whose /pub holds folder X (y and Z/w) and file keep, and
    // enters /pub.
    void Open(PaneSession& pane, FakeFtpServer& server, FakeTree& tree);
    void StartDelete(PaneSession& pane, const QStringList& captions);
    PaneSession& Local() { return Window->LocalPane(); }
    PaneSession& Remote() { return Window->RemotePane(); }

    std::unique_ptr<QTemporaryDir> Dir;
    TScriptedPrompt Prompt;
    std::unique_ptr<TfrmMain> Window;
    std::unique_ptr<FakeFtpServer> Server;
    std::unique_ptr<FakeTree> Tree;
};

void TestFileOpsHostile::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Prompt = TScriptedPrompt();
    Window = ShowMainWindow(Prompt, *Dir, {900, 600});
    QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    Window->SettingsFiles().CurrentSettings().ConfirmDelete = false;
    Prompt.InputAnswers = {{true, "U do 86420"}};
    Window->findChild<QAction*>("LocalRaw1")->trigger();
    Prompt.Messages.clear();
    Server = std::make_unique<FakeFtpServer>();
    Tree = std::make_unique<FakeTree>(*Server);
    Open(Local(), *Server, *Tree);
}

void TestFileOpsHostile::cleanup() {
    Window.reset();
    Tree.reset();
    Server.reset();
    Dir.reset();
}

void TestFileOpsHostile::Open(PaneSession& pane, FakeFtpServer& server, FakeTree& tree) {
    tree.Listings["/"] = {Folder("pub")};
    tree.Listings["/pub"] = {Folder("X"), File("keep")};
    tree.Listings["/pub/X"] = {File("y"), Folder("Z")};
    tree.Listings["/pub/X/Z"] = {File("w")};
    ConnectOnce(Prompt, pane,
                {FakeFtpServer::Address(), "ann", "pw", QString::number(server.Port())});
    QVERIFY(WaitPaneIdle(pane));
    EnterPath(pane, "/pub");
    QVERIFY(WaitPaneIdle(pane));
    QCOMPARE(ListCaptions(*pane.View), QStringList({"X", "keep"}));
}

void TestFileOpsHostile::StartDelete(PaneSession& pane, const QStringList& captions) {
    QVERIFY(SelectByClicks(pane, captions));
    QVERIFY(ChooseCommand(pane, "popDelete"));
}

void TestFileOpsHostile::hostileNamesStayInsideTheSelection() {
    Tree->Listings["/pub/X"] = {
        File("y"),   File("../keep"),     File("Z/../../keep"), Folder(".."),
        Folder("."), Folder("../../pub"), File("/pub/keep"),    File("q\rDELE /pub/keep")};
    const int before = int(Server->Commands().size());
    StartDelete(Local(), {"X"});
    QVERIFY(WaitPaneIdle(Local()));
    const QStringList sent = Server->Commands().mid(before);
    QCOMPARE(TouchedPaths(sent), QStringList({"/pub/X", "/pub/X/y", "/pub/X", "/pub"}));
    QCOMPARE(sent.filter("DELE"), QStringList({"DELE /pub/X/y"}));
    QCOMPARE(sent.filter("RMD"), QStringList({"RMD /pub/X"}));
    QCOMPARE(Local().PathCombo->currentText(), QString("/pub"));
}

void TestFileOpsHostile::refusedFolderChangeDeletesNothingWhereTheServerStayed() {
    Tree->Listings["/pub"] = {Folder("X"), Folder("Y"), File("keep")};
    Tree->Listings["/pub/Y"] = {File("f")};
    Tree->RefusedCwd = {"/pub/X"};
    Window->RefreshPane(Local());
    QVERIFY(WaitPaneIdle(Local()));
    const int before = int(Server->Commands().size());
    StartDelete(Local(), {"X", "Y"});
    QVERIFY(WaitPaneIdle(Local()));
    const QStringList sent = Server->Commands().mid(before);
    // No listing follows the refused CWD: the server's own folder is never queued.
    QCOMPARE(sent.filter(QRegularExpression("^(CWD|DELE|RMD|LIST|PWD)")),
             QStringList({"CWD /pub/X", "CWD /pub/Y", "PWD", "LIST -al", "DELE /pub/Y/f",
                          "RMD /pub/Y", "CWD /pub", "PWD", "LIST -al"}));
    QCOMPARE(Prompt.Messages, QStringList({"1 entry was not deleted: /pub/X"}));
    QCOMPARE(ListCaptions(*Local().View), QStringList({"X", "Y", "keep"}));
}

void TestFileOpsHostile::serverReportingAnotherFolderIsNotDeletedIn() {
    // The server agrees to enter /pub/X but goes on reporting /pub.
    Tree->Reported = "/pub";
    Tree->ReportCurrent = false;
    Tree->Listings["/pub/X"] = Tree->Listings["/pub"];
    const int before = int(Server->Commands().size());
    StartDelete(Local(), {"X"});
    QVERIFY(WaitPaneIdle(Local()));
    const QStringList sent = Server->Commands().mid(before);
    QCOMPARE(TouchedPaths(sent), QStringList({"/pub/X", "/pub"}));
    QVERIFY(sent.filter(QRegularExpression("^(DELE|RMD) ")).isEmpty());
    QCOMPARE(Prompt.Messages, QStringList({"1 entry was not deleted: /pub/X"}));
}

void TestFileOpsHostile::refusedDeletesAreReportedAtTheEnd() {
    Tree->Refused = {"/pub/X/y", "/pub/X/Z/w", "/pub/X/Z", "/pub/X"};
    StartDelete(Local(), {"X", "keep"});
    QVERIFY(WaitPaneIdle(Local()));
    QCOMPARE(Prompt.Messages, QStringList({"4 entries were not deleted: /pub/X/y, /pub/X/Z/w, "
                                           "/pub/X/Z, /pub/X"}));
    // Counted among the removed: keep only.
    QCOMPARE(Window->DeleteWalk().RemovedCount(), 1);
}

void TestFileOpsHostile::nothingStartsWhileAWalkRuns_data() {
    QTest::addColumn<QString>("pane"); // where the second operation is tried
    QTest::addColumn<QString>("item");
    QTest::newRow("delete on the other pane") << "remote"
                                              << "popDelete";
    QTest::newRow("move on the other pane") << "remote"
                                            << "popMove";
    QTest::newRow("rename on the other pane") << "remote"
                                              << "popRename";
    QTest::newRow("delete on the same pane") << "local"
                                             << "popDelete";
}

void TestFileOpsHostile::nothingStartsWhileAWalkRuns() {
    QFETCH(QString, pane);
    QFETCH(QString, item);
    FakeFtpServer other;
    FakeTree otherTree(other);
    Open(Remote(), other, otherTree);
    // The walk on the Local pane waits for the server's answer to its first DELE.
    Tree->Stalled = {"/pub/keep"};
    StartDelete(Local(), {"keep"});
    QVERIFY(QTest::qWaitFor([&] { return Server->Commands().contains("DELE /pub/keep"); },
                            kFileOpsWaitMs));
    PaneSession& target = pane == "local" ? Local() : Remote();
    const int before = int(other.Commands().size());
    Prompt.InputAnswers = {{true, "/pub/X"}};
    const QByteArray name = item.toLatin1();
    QVERIFY(SelectByClicks(target, {"X"}));
    QVERIFY(ChooseCommand(target, name.constData()));
    QCOMPARE(Prompt.Messages, QStringList({"Wait until the running operation has finished"}));
    QCOMPARE(Prompt.InputAnswers.size(), 1); // nothing was asked
    QCOMPARE(other.Commands().size(), before);
    QVERIFY(Prompt.Questions.isEmpty());
    QCOMPARE(Remote().Activity, paIdle);
    QCOMPARE(Local().Activity, paDeleting);
    // A single command on the other pane is no walk: it goes ahead.
    Prompt.Messages.clear();
    Prompt.InputAnswers = {{true, "new"}};
    QVERIFY(ChooseViewItem(Remote(), "popNewFolder"));
    QVERIFY(WaitPaneIdle(Remote()));
    QCOMPARE(other.Commands().mid(before).filter("MKD"), QStringList({"MKD /pub/new"}));
    QVERIFY(Prompt.Messages.isEmpty());
    Tree->Release();
    QVERIFY(WaitPaneIdle(Local()));
    QCOMPARE(ListCaptions(*Local().View), QStringList({"X", "keep"}));
}

void TestFileOpsHostile::busyComponentLeavesThePaneAlone() {
    // A refresh still waits for its PWD answer: the pane is idle, its component busy.
    Server->On(
        "PWD", [](FakeFtpServer&, const QByteArray&) {}, 1);
    Window->RefreshPane(Local());
    QVERIFY(QTest::qWaitFor([&] { return Server->Commands().last() == "PWD"; }, kFileOpsWaitMs));
    Prompt.InputAnswers = {{true, "new"}};
    QVERIFY(ChooseViewItem(Local(), "popNewFolder"));
    // Turned down here, before the pane is marked busy: no completion would ever end it.
    QCOMPARE(Prompt.Messages, QStringList({"Wait until the running operation has finished"}));
    QCOMPARE(Local().Activity, paIdle);
    QCOMPARE(Local().View->Cursor(), Qt::ArrowCursor);
    QVERIFY(Server->Commands().filter("MKD").isEmpty());
    Server->Send("257 \"/pub\" is current\r\n");
    QVERIFY(WaitPaneIdle(Local()));
    QCOMPARE(Prompt.InputAnswers.size(), 1);
}

void TestFileOpsHostile::sessionEndingMidWalkEndsTheWalk() {
    // The server drops the connection instead of answering the first DELE.
    Server->On(
        "DELE", [](FakeFtpServer& s, const QByteArray&) { s.CloseControl(); }, 1);
    StartDelete(Local(), {"X", "keep"});
    QVERIFY(QTest::qWaitFor([&] { return Local().Activity == paNotConnected; }, kFileOpsWaitMs));
    QVERIFY(!Window->DeleteWalk().Running());
    // The refused DELE and keep's folder X: told once, and the pane shows the session's end.
    QCOMPARE(Prompt.Messages, QStringList({"The delete stopped: the connection to the server "
                                           "ended; 2 entries were left"}));
    QCOMPARE(Local().StatusPanel0->Text(), QString("Server disconnected"));
    Prompt.Messages.clear();
    QCOMPARE(Local().View->Cursor(), Qt::ArrowCursor);
    QVERIFY(Local().ConnectButton->isEnabled());
    // A new session deletes afresh: nothing of the broken walk is carried over.
    ConnectOnce(Prompt, Local(),
                {FakeFtpServer::Address(), "ann", "pw", QString::number(Server->Port())});
    QVERIFY(WaitPaneIdle(Local()));
    EnterPath(Local(), "/pub");
    QVERIFY(WaitPaneIdle(Local()));
    const int before = int(Server->Commands().size());
    StartDelete(Local(), {"keep"});
    QVERIFY(WaitPaneIdle(Local()));
    QCOMPARE(TouchedPaths(Server->Commands().mid(before)), QStringList({"/pub/keep", "/pub"}));
    QVERIFY2(Prompt.Messages.isEmpty(), qPrintable(Prompt.Messages.join("|")));
}

QTEST_MAIN(TestFileOpsHostile)
#include "tst_fileops_hostile.moc"
