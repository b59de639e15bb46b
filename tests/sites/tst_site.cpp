// The Site Manager over real files, driven through its widgets: new sites saved, sites shown,
// "Save Changes?" on switching, delete, duplicate names, the Anonymous Logon rules, rename by
// Save, and the refusals (a name the list cannot hold, a port that is no number, a refused
// write) that leave the file as it was.

#include "engine/ftp_encoding.h"
#include "sites/hostport.h"
#include "sites/settings.h"
#include "sites/site.h"
#include "tests/mainwindow/scriptedprompt.h"
#include "tests/sites/filesizelimit.h"
#include "tests/sites/sitefile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Puts a small settings file in a temporary directory, opens TfrmSite on it, types and clicks in
// the widgets, then compares the sections or bytes of the file, the state of the widgets and what
// Prompt recorded. Most tests call Open first, because it builds Files and Form. Answers go into
// Prompt.ConfirmAnswers before the click that raises the question. The sites below stand as gamma,
// alpha, Beta, so file order can be told from the list's order (alpha, Beta, gamma), and the
// capital B tells sorting without regard to case from plain byte order.
const QByteArray kThreeSites = "[_Servers_]\ns1=gamma\ns2=alpha\ns3=Beta\n\n\n"
                               "[gamma]\nIP=g.example\nPort=2121\nUser=gus\nRemoteDir=/g\n\n\n"
                               "[alpha]\nIP=a.example\n\n\n"
                               "[Beta]\nIP=b.example\nUser=bob\nPass=plain\n";

} // namespace

// Qt Test runs the private slots in the order declared, feeds each one from its "_data" slot if it
// has one, and calls init() and cleanup() around each data row. The helpers under "private:" are
// no slots, so they are not run as tests.
class TestSite : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void createdEmpty();
    void newSiteSaved_data();
    void newSiteSaved();
    void addressWithPortSaved_data();
    void addressWithPortSaved();
    void splitHostPort_data();
    void splitHostPort();
    void showSite_data();
    void showSite();
    void saveChangesOnSwitching_data();
    void saveChangesOnSwitching();
    void newAndExitAsk();
    void deleteRewritesList();
    void deleteNeedsSelection();
    void duplicateNames();
    void anonymousBoxRules();
    void renameBySave_data();
    void renameBySave();
    void saveRefused_data();
    void saveRefused();
    void sectionNamesRefusedForNewSite_data();
    void sectionNamesRefusedForNewSite();
    void deletingAnOldSectionNamedEntryKeepsSection();
    void otherProgramsEntriesKept_data();
    void otherProgramsEntriesKept();
    void refusedWriteKeepsEdits();
    void refusedDeleteKeepsSite();
    void keysMoveThroughList();
    void tabOrder();
    void listingNameAndClockChoices();
    void passiveOtherHostsKept();
    void maximumLoginsTypedAndKept();

private:
    void Open(const QByteArray& file = kThreeSites);
    // findChild gives null when no child has that object name, and the tests use the result
    // unchecked, so the names must match those set in the form.
    QLineEdit* Field(const char* name) { return Form->findChild<QLineEdit*>(name); }
    QPushButton* Button(const char* name) { return Form->findChild<QPushButton*>(name); }
    QCheckBox* Anonymous() { return Form->findChild<QCheckBox*>("chkAnonymous"); }
    QListWidget* List() { return Form->findChild<QListWidget*>("SiteListBox"); }
    // name|ip|port|user|pass|dir|anonymous|save enabled|delete enabled
    QString Fields();
    // Leaves user, password and folder alone, so on a new site Anonymous Logon stays checked
    // unless the test types a user.
    void FillNewSite(const QString& name, const QString& ip, const QString& port);

    // Form is built on *Files and Prompt, and the files lie in Dir. Members are destroyed in
    // reverse order of declaration, so Form goes first and the directory last.
    std::unique_ptr<QTemporaryDir> Dir;
    QString Path;
    std::unique_ptr<TSettingsFiles> Files;
    // Stands in for the message boxes: ConfirmAnswers holds the replies to come, while Questions
    // and Messages keep what the form asked and reported.
    TScriptedPrompt Prompt;
    std::unique_ptr<TfrmSite> Form;
};

// Only makes the path; the file does not exist until a test writes it. If the QVERIFY fails, Qt
// Test skips the test function for this row.
void TestSite::init() {
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Path = Dir->filePath("orvafxp.ini");
    // A new prompt for each row, or the questions and unused answers of the row before would count
    // in this one.
    Prompt = TScriptedPrompt();
}

// The form goes before the settings it was given, and the directory last, which also deletes the
// files in it.
void TestSite::cleanup() {
    Form.reset();
    Files.reset();
    Dir.reset();
}

// An empty array writes nothing, so the settings then open on whatever is at Path. The file has to
// be written before the form is built, as the form reads the site list while it is being created.
void TestSite::Open(const QByteArray& file) {
    if (!file.isEmpty())
        PutFile(Path, file);
    // The second path lies in the same temporary directory, so a run does not touch settings files
    // anywhere else.
    Files = std::make_unique<TSettingsFiles>(Path, Dir->filePath("orvaftp.ini"));
    Form = std::make_unique<TfrmSite>(*Files, Prompt);
    Form->show();
    // Keys, clicks and focus are only dependable once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
}

// Puts the whole visible state into one string, so a single compare shows each difference. gamma
// as stored gives "gamma|g.example|2121|gus||/g|login|-|delete": the empty place is the missing
// password. text() returns the real password even though the field hides it.
QString TestSite::Fields() {
    QStringList parts;
    for (const char* name : {"txtSiteName", "txtSiteIP", "txtSitePort", "txtSiteUser",
                             "txtSitePass", "txtSiteRemoteDir"})
        parts << Field(name)->text();
    parts << (Anonymous()->isChecked() ? "anon" : "login")
          << (Button("btnSave")->isEnabled() ? "save" : "-")
          << (Button("btnDelete")->isEnabled() ? "delete" : "-");
    return parts.join('|');
}

void TestSite::FillNewSite(const QString& name, const QString& ip, const QString& port) {
    Type(Field("txtSiteName"), name);
    Type(Field("txtSiteIP"), ip);
    Type(Field("txtSitePort"), port);
}

// Builds the form by hand instead of through Open, because the steps in between matter here: the
// file is written after the settings object exists, and the window is not shown.
void TestSite::createdEmpty() {
    Files = std::make_unique<TSettingsFiles>(Path, Dir->filePath("orvaftp.ini"));
    PutFile(Path, kThreeSites);
    // With the count put to 0, the 3 checked below can only come from the form having read the
    // list while it was created.
    Files->SetSiteCount(0);
    Form = std::make_unique<TfrmSite>(*Files, Prompt);
    QCOMPARE(Form->windowTitle(), QString("Site Manager"));
    QCOMPARE(ListItems(List()), QStringList({"alpha", "Beta", "gamma"}));
    QCOMPARE(Files->SiteCount(), 3);
    // A new site starts with port 21, the anonymous user and its default password, the box
    // checked, and both Save and Delete disabled.
    QCOMPARE(Fields(), "||21|anonymous|" + DefaultAnonymousPassword() + "||anon|-|-");
    QVERIFY(!Form->EditingExistingSite());
    QCOMPARE(Field("txtSitePass")->echoMode(), QLineEdit::Password);
}

// The keys column is the site's whole section in order. A key missing there must be missing in the
// file, not stored empty.
void TestSite::newSiteSaved_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user"); // empty: Anonymous Logon stays checked
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("port 21 leaves no Port key")
        << "21"
        << "joe"
        << "pw"
        << "" << QStringList({"IP=h.example", "User=joe", "Pass=~pw"});
    // Only the text "21" leaves the Port key out. "021" has the same value but is another text, so
    // the key is written, with the number in plain form.
    QTest::newRow("021 stores 21")
        << "021"
        << "joe"
        << "pw"
        << "" << QStringList({"IP=h.example", "Port=21", "User=joe", "Pass=~pw"});
    QTest::newRow("other port and folder")
        << "2121"
        << "joe"
        << "pw"
        << "/pub"
        << QStringList({"IP=h.example", "Port=2121", "User=joe", "Pass=~pw", "RemoteDir=/pub"});
    QTest::newRow("anonymous: no User, no Pass")
        << "21"
        << ""
        << ""
        << "/in" << QStringList({"IP=h.example", "RemoteDir=/in"});
    QTest::newRow("user without password") << "21"
                                           << "joe"
                                           << "<none>"
                                           << "" << QStringList({"IP=h.example", "User=joe"});
}

// Saves a new site, then changes its address and saves again, to show that the first save adds a
// list entry and the second one does not.
void TestSite::newSiteSaved() {
    QFETCH(QString, port);
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QString, dir);
    QFETCH(QStringList, keys);
    Open();
    FillNewSite("new one", "h.example", port);
    QVERIFY(Button("btnSave")->isEnabled());
    // Typing a user unchecks the anonymous box by itself; the test does not click it.
    if (!user.isEmpty()) {
        Type(Field("txtSiteUser"), user);
        Type(Field("txtSitePass"), pass == "<none>" ? QString() : pass);
        QVERIFY(!Anonymous()->isChecked());
    }
    Type(Field("txtSiteRemoteDir"), dir);
    Click(Button("btnSave"));
    QCOMPARE(Prompt.Messages, QStringList());
    QCOMPARE(SectionKeys(Path, "new one"), keys);
    // A new entry goes to the end as s4 and the others keep their places, while the list on the
    // screen is sorted.
    QCOMPARE(SectionKeys(Path, "_Servers_"),
             QStringList({"s1=gamma", "s2=alpha", "s3=Beta", "s4=new one"}));
    QCOMPARE(ListItems(List()), QStringList({"alpha", "Beta", "gamma", "new one"}));
    QCOMPARE(Files->SiteCount(), 4);
    QVERIFY(!Button("btnSave")->isEnabled());
    QVERIFY(Form->EditingExistingSite());
    // Saved again unchanged: still one entry.
    Type(Field("txtSiteIP"), "h2.example");
    Click(Button("btnSave"));
    // After the first save the form is editing an existing site, so the second one updates the
    // section and the list stays at 4 entries instead of growing to 5.
    QCOMPARE(Files->ReadSiteList().size(), 4);
    QCOMPARE(Files->ReadSite("new one").IP, QString("h2.example"));
}

// An IPv6 address with its port in brackets, typed into the address field, is stored as the
// address and the port apart, and the fields show it so; a bad port in it is refused.
void TestSite::addressWithPortSaved_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("message");
    QTest::newRow("[::1]:2121") << "[::1]:2121"
                                << "21" << QStringList({"IP=::1", "Port=2121"}) << "";
    // A port given in the address wins over the port field: 21 replaces 2200, and being the
    // default it leaves no Port key.
    QTest::newRow("[::1]:21 stores 21 over the field's 2200")
        << "[::1]:21"
        << "2200" << QStringList({"IP=::1"}) << "";
    // Brackets without a port leave the decision to the port field, so 2200 is stored.
    QTest::newRow("brackets without a port")
        << "[::1]"
        << "2200" << QStringList({"IP=::1", "Port=2200"}) << "";
    // Without brackets the last ":1" belongs to the address and is not taken for a port.
    QTest::newRow("bare IPv6 kept whole") << "2001:db8:0:0:0:0:0:1"
                                          << "21" << QStringList({"IP=2001:db8:0:0:0:0:0:1"}) << "";
    QTest::newRow("port out of range")
        << "[::1]:99999"
        << "21" << QStringList() << "'99999' is not a valid port: enter a number from 0 to 65535";
    QTest::newRow("empty port") << "[::1]:"
                                << "21" << QStringList() << "'' is not a valid integer value";
}

void TestSite::addressWithPortSaved() {
    QFETCH(QString, typed);
    QFETCH(QString, port);
    QFETCH(QStringList, keys);
    QFETCH(QString, message);
    Open();
    FillNewSite("six", typed, port);
    Click(Button("btnSave"));
    // A refused save must leave both the file and the typed text alone, so the user can correct
    // the address in place.
    if (!message.isEmpty()) {
        QCOMPARE(Prompt.Messages, QStringList({message}));
        QCOMPARE(FileBytes(Path), kThreeSites);
        QCOMPARE(Field("txtSiteIP")->text(), typed);
        return;
    }
    QCOMPARE(Prompt.Messages, QStringList());
    QCOMPARE(SectionKeys(Path, "six"), keys);
    // The expected fields come from SplitHostPort itself, which has its own test below.
    // "[::1]:2121" must show "::1" and "2121"; "[::1]" has no port, so the field keeps its 2200.
    const THostPortText split = SplitHostPort(typed);
    QCOMPARE(Field("txtSiteIP")->text(), split.Host);
    QCOMPARE(Field("txtSitePort")->text(), split.HasPort ? split.Port : port);
}

void TestSite::splitHostPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("IPv6 with port") << "[::1]:2121"
                                    << "::1"
                                    << "2121";
    QTest::newRow("IPv6 in brackets") << "[fe80::1%lo]"
                                      << "fe80::1%lo"
                                      << "";
    QTest::newRow("blanks around") << " [::1]:21 "
                                   << "::1"
                                   << "21";
    QTest::newRow("bare IPv6") << "::1"
                               << "::1"
                               << "";
    QTest::newRow("name") << "ftp.example.org"
                          << "ftp.example.org"
                          << "";
    // Only the bracket form sets a port apart. Anything else with a colon comes back whole, even
    // where the part after it looks like a port.
    QTest::newRow("dotted with a colon stays whole") << "127.0.0.1:2121"
                                                     << "127.0.0.1:2121"
                                                     << "";
    // When the brackets are not well formed the text is returned as typed, brackets included, with
    // no port.
    QTest::newRow("no closing bracket") << "[::1:21"
                                        << "[::1:21"
                                        << "";
    QTest::newRow("junk after the bracket") << "[::1]x21"
                                            << "[::1]x21"
                                            << "";
    QTest::newRow("bad port kept for the check") << "[::1]:x"
                                                 << "::1"
                                                 << "x";
}

void TestSite::splitHostPort() {
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(QString, port);
    const THostPortText split = SplitHostPort(text);
    QCOMPARE(split.Host, host);
    QCOMPARE(split.Port, port);
    // In this table an empty port column also means that HasPort must be false.
    QCOMPARE(split.HasPort, !port.isEmpty());
    // Rows without a port have nothing to join again, and "x" is no number. Two rows get past this
    // line: "::1" with 2121 must give "[::1]:2121", and with 21 "[::1]:21", now without the
    // blanks.
    if (port.isEmpty() || port == "x")
        return;
    // Shown back in the same form.
    QCOMPARE(HostPortText(split.Host, quint16(port.toUInt())),
             host.contains(':') ? "[" + host + "]:" + port : host + ":" + port);
}

// Each row is the body of section [x] and what Fields() must give once that site is clicked.
void TestSite::showSite_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("fields");
    // The password goes into the file scrambled and must show as "s3", so the row checks that the
    // form undoes the scrambling.
    QTest::newRow("login, port, folder")
        << QByteArray("IP=h\nPort=2121\nUser=joe\nPass=" + IniTextToBytes(ScramblePassword("s3")) +
                      "\nRemoteDir=/pub\n")
        << "x|h|2121|joe|s3|/pub|login|-|delete";
    // No User key means anonymous. The user and password fields then show empty, unlike on a new
    // site, where they are filled with the anonymous defaults.
    QTest::newRow("saved as anonymous") << QByteArray("IP=h\n") << "x|h|21||||anon|-|delete";
    QTest::newRow("plain stored password")
        << QByteArray("IP=h\nUser=joe\nPass=plain\n") << "x|h|21|joe|plain||login|-|delete";
    // A stored port that cannot be read shows as 21, without any message.
    QTest::newRow("port not a number")
        << QByteArray("IP=h\nPort=abc\nUser=u\n") << "x|h|21|u|||login|-|delete";
    // The box follows whether a User key is there, not its value: a stored "anonymous" shows as a
    // login, with its own password.
    QTest::newRow("stored user anonymous") << QByteArray("IP=h\nUser=anonymous\nPass=me@here\n")
                                           << "x|h|21|anonymous|me@here||login|-|delete";
}

// Showing a site fills the same fields a user edits, yet it must not count as an edit: Save stays
// disabled and no question comes up.
void TestSite::showSite() {
    QFETCH(QByteArray, section);
    QFETCH(QString, fields);
    Open("[_Servers_]\ns1=x\n\n\n[x]\n" + section);
    QVERIFY(ClickItem(List(), "x"));
    QCOMPARE(Fields(), fields);
    QVERIFY(Form->EditingExistingSite());
    QVERIFY(Prompt.Questions.isEmpty());
}

void TestSite::saveChangesOnSwitching_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes saves, the click shows nothing") << true;
    QTest::newRow("No drops the edit, the click shows the site") << false;
}

// Edits alpha and then clicks gamma, so that the click on the list has to settle the unsaved edit
// first.
void TestSite::saveChangesOnSwitching() {
    QFETCH(bool, yes);
    Open();
    QVERIFY(ClickItem(List(), "alpha"));
    Type(Field("txtSiteIP"), "changed.example");
    QVERIFY(Button("btnSave")->isEnabled());
    // The reply is set before the click, because the question is asked while the click is being
    // handled.
    Prompt.ConfirmAnswers = {yes};
    QVERIFY(ClickItem(List(), "gamma"));
    QCOMPARE(Prompt.Questions, QStringList({"Save Changes?"}));
    if (yes) {
        QCOMPARE(SectionKeys(Path, "alpha"), QStringList({"IP=changed.example"}));
        // After Yes the saved site stays in the fields and nothing is selected, so gamma needs
        // another click to be shown.
        QCOMPARE(Fields(), QString("alpha|changed.example|21||||anon|-|delete"));
        QVERIFY(List()->selectedItems().isEmpty());
    } else {
        QCOMPARE(SectionKeys(Path, "alpha"), QStringList({"IP=a.example"}));
        QCOMPARE(Fields(), QString("gamma|g.example|2121|gus||/g|login|-|delete"));
    }
    // Without edits nothing is asked.
    QVERIFY(ClickItem(List(), "Beta"));
    // Still the one question from before: going on to Beta asked nothing.
    QCOMPARE(Prompt.Questions.size(), 1);
    QCOMPARE(Fields(), QString("Beta|b.example|21|bob|plain||login|-|delete"));
}

// Leaves unsaved edits in two ways: New with the answer No, then the exit button with the answer
// Yes.
void TestSite::newAndExitAsk() {
    Open();
    QVERIFY(ClickItem(List(), "Beta"));
    Type(Field("txtSiteRemoteDir"), "/b");
    Prompt.ConfirmAnswers = {false};
    Click(Button("btnNew"));
    // The answer No lets New go on, and the fields hold the defaults of a new site instead of
    // Beta's edited folder.
    QCOMPARE(Fields(), "||21|anonymous|" + DefaultAnonymousPassword() + "||anon|-|-");
    QVERIFY(!Form->EditingExistingSite());
    FillNewSite("n", "n.example", "21");
    Prompt.ConfirmAnswers = {true};
    Click(Button("btnCanel"));
    QCOMPARE(Prompt.Questions, QStringList({"Save Changes?", "Save Changes?"}));
    QCOMPARE(SectionKeys(Path, "n"), QStringList({"IP=n.example"}));
    QVERIFY(!Form->isVisible());
    // The dialog ends as Rejected although a site was saved on the way out, so its result does not
    // tell whether the file changed.
    QCOMPARE(Form->result(), int(QDialog::Rejected));
    // The No left no RemoteDir=/b behind. Pass=plain from the starting file reads ~plain by now,
    // although only the site n was saved.
    QCOMPARE(SectionKeys(Path, "Beta"), QStringList({"IP=b.example", "User=bob", "Pass=~plain"}));
}

void TestSite::deleteRewritesList() {
    Open();
    QVERIFY(ClickItem(List(), "Beta"));
    Click(Button("btnDelete"));
    QCOMPARE(ListItems(List()), QStringList({"alpha", "gamma"}));
    // The list is rewritten in the list's order; the site's section is gone.
    QCOMPARE(SectionKeys(Path, "_Servers_"), QStringList({"s1=alpha", "s2=gamma"}));
    // The list section stood first and now stands last, while the remaining site sections keep
    // their order.
    QCOMPARE(SectionNames(Path), QStringList({"gamma", "alpha", "_Servers_"}));
    QCOMPARE(Files->SiteCount(), 2);
    QCOMPARE(Fields(), "||21|anonymous|" + DefaultAnonymousPassword() + "||anon|-|-");
    QVERIFY(Prompt.Questions.isEmpty()); // no confirmation before a delete
}

// Delete goes by the row selected in the list, not by the site in the fields. The button can
// therefore be enabled and still leave the file the same byte for byte.
void TestSite::deleteNeedsSelection() {
    Open();
    QVERIFY(ClickItem(List(), "alpha"));
    Type(Field("txtSiteIP"), "a2.example");
    Click(Button("btnSave"));
    // Saved and reloaded: nothing is selected, so Delete deletes nothing.
    QVERIFY(Button("btnDelete")->isEnabled());
    const QByteArray before = FileBytes(Path);
    Click(Button("btnDelete"));
    QCOMPARE(FileBytes(Path), before);
    QCOMPARE(List()->count(), 3);
}

// A new site may take a name already listed. The list then has two entries but the file one
// section, so the second save replaces a.example with second.example for both.
void TestSite::duplicateNames() {
    Open();
    FillNewSite("alpha", "second.example", "21");
    Click(Button("btnSave"));
    QCOMPARE(SectionKeys(Path, "_Servers_"),
             QStringList({"s1=gamma", "s2=alpha", "s3=Beta", "s4=alpha"}));
    QCOMPARE(SectionKeys(Path, "alpha"), QStringList({"IP=second.example"}));
    QCOMPARE(ListItems(List()), QStringList({"alpha", "alpha", "Beta", "gamma"}));
    // Deleting one entry keeps the section the other one still names.
    QVERIFY(ClickItem(List(), "alpha"));
    Click(Button("btnDelete"));
    QCOMPARE(SectionKeys(Path, "_Servers_"), QStringList({"s1=alpha", "s2=Beta", "s3=gamma"}));
    QCOMPARE(SectionKeys(Path, "alpha"), QStringList({"IP=second.example"}));
    QVERIFY(ClickItem(List(), "alpha"));
    Click(Button("btnDelete"));
    // This was the last entry naming alpha, so now the section goes too.
    QVERIFY(!SectionNames(Path).contains("alpha"));
}

// Beta has a user and a password, so the box starts unchecked and each rule can be seen to change
// it.
void TestSite::anonymousBoxRules() {
    Open();
    QVERIFY(ClickItem(List(), "Beta"));
    QVERIFY(!Anonymous()->isChecked());
    // Toggling only the box changes nothing that Save could store.
    ClickMark(Anonymous());
    QVERIFY(Anonymous()->isChecked());
    QVERIFY(!Button("btnSave")->isEnabled());
    // Any user text but "anonymous" unchecks the box; the change to exactly "anonymous" leaves
    // the box and Save as they were.
    Type(Field("txtSiteUser"), "anonymou");
    QVERIFY(!Anonymous()->isChecked());
    QVERIFY(Button("btnSave")->isEnabled());
    ClickMark(Anonymous());
    Field("txtSiteUser")->setFocus();
    QTest::keyClick(Field("txtSiteUser"), Qt::Key_End);
    QTest::keyClick(Field("txtSiteUser"), Qt::Key_S);
    QCOMPARE(Field("txtSiteUser")->text(), QString("anonymous"));
    QVERIFY(Anonymous()->isChecked());
    QVERIFY(Button("btnSave")->isEnabled());
    // The same for the password and the default anonymous password.
    Field("txtSitePass")->setText(DefaultAnonymousPassword()); // pasted whole
    // setText changes the text in one step, with no half-typed password in between to uncheck the
    // box.
    QVERIFY(Anonymous()->isChecked());
    Field("txtSitePass")->setFocus();
    QTest::keyClick(Field("txtSitePass"), Qt::Key_Backspace);
    QVERIFY(!Anonymous()->isChecked());
    // Checked at Save: neither User nor Pass is stored.
    ClickMark(Anonymous());
    Click(Button("btnSave"));
    // The fields still hold "anonymous" and a shortened password at this point. The checked box
    // decides, and Beta's earlier User and Pass keys are gone as well.
    QCOMPARE(SectionKeys(Path, "Beta"), QStringList({"IP=b.example"}));
    QVERIFY(ClickItem(List(), "Beta"));
    QCOMPARE(Fields(), QString("Beta|b.example|21||||anon|-|delete"));
}

// The renamed site keeps its place as s1; unlike a delete, a rename does not sort the list in the
// file. The list section and the renamed section end up last, in that order.
void TestSite::renameBySave_data() {
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("sections");
    QTest::newRow("new name") << "delta" << QStringList({"s1=delta", "s2=alpha", "s3=Beta"})
                              << QStringList({"alpha", "Beta", "_Servers_", "delta"});
    // The old and the new name differ only in case, so a removal of the old section that ignores
    // case must not take the new one with it. One section remains, in the new spelling.
    QTest::newRow("letter case only") << "Gamma" << QStringList({"s1=Gamma", "s2=alpha", "s3=Beta"})
                                      << QStringList({"alpha", "Beta", "_Servers_", "Gamma"});
}

void TestSite::renameBySave() {
    QFETCH(QString, newName);
    QFETCH(QStringList, list);
    QFETCH(QStringList, sections);
    Open();
    QVERIFY(ClickItem(List(), "gamma"));
    Type(Field("txtSiteName"), newName);
    Click(Button("btnSave"));
    QCOMPARE(Prompt.Messages, QStringList());
    QCOMPARE(SectionKeys(Path, "_Servers_"), list);
    QCOMPARE(SectionNames(Path), sections); // no orphan section left behind
    // All of gamma's keys must come along under the new name, not just the ones the user edited.
    QCOMPARE(SectionKeys(Path, newName),
             QStringList({"IP=g.example", "Port=2121", "User=gus", "RemoteDir=/g"}));
    QCOMPARE(Files->SiteCount(), 3);
    QVERIFY(ListItems(List()).contains(newName));
    QVERIFY(Form->EditingExistingSite());
}

// Rows with a bad name have a good port and the other way round, so each one reaches exactly the
// refusal it names.
void TestSite::saveRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("blank name") << "   "
                                << "21"
                                << "Enter a name for the site: the site list cannot hold a site "
                                   "without one.";
    QTest::newRow("name with ]") << "a]b"
                                 << "21"
                                 << "The site name 'a]b' cannot hold ']': the settings file has "
                                    "no way to store it.";
    const QString own = "The site name '%1' is a section the settings file keeps for itself "
                        "(_Setup_, _Servers_, Servers): choose another name.";
    QTest::newRow("the list section") << "_Servers_"
                                      << "21" << own.arg("_Servers_");
    // Reserved names are compared without outer blanks and without regard to case, but the message
    // quotes the name just as it was typed.
    QTest::newRow("the preferences, other case and blanks") << " _SETUP_ "
                                                            << "21" << own.arg(" _SETUP_ ");
    QTest::newRow("the sibling's list section") << "servers"
                                                << "21" << own.arg("servers");
    QTest::newRow("port not a number") << "alpha"
                                       << "abc"
                                       << "'abc' is not a valid integer value";
    // 70000 is a number, so it gets past the first check and fails the range check, which has a
    // message of its own.
    QTest::newRow("port beyond 16 bits")
        << "alpha"
        << "70000"
        << "'70000' is not a valid port: enter a number from 0 to 65535";
}

// Starts from the saved site alpha and changes the address too, so a save that stored part of the
// edit before refusing would show in the file.
void TestSite::saveRefused() {
    QFETCH(QString, name);
    QFETCH(QString, port);
    QFETCH(QString, message);
    Open();
    QVERIFY(ClickItem(List(), "alpha"));
    Type(Field("txtSiteName"), name);
    Type(Field("txtSitePort"), port);
    Type(Field("txtSiteIP"), "other.example");
    Click(Button("btnSave"));
    QCOMPARE(Prompt.Messages, QStringList({message}));
    QCOMPARE(FileBytes(Path), kThreeSites);
    // Save stays enabled, because the edit is still waiting to be stored.
    QVERIFY(Button("btnSave")->isEnabled());
}

// The same refusals for a site that is not in the list yet, where Save would add an entry instead
// of renaming one.
void TestSite::sectionNamesRefusedForNewSite_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    const QString own = "The site name '%1' is a section the settings file keeps for itself "
                        "(_Setup_, _Servers_, Servers): choose another name.";
    QTest::newRow("_setup_") << "_setup_" << own.arg("_setup_");
    QTest::newRow("_Servers_") << "_Servers_" << own.arg("_Servers_");
    // A section that is there for something other than a site, such as the sibling's.
    QTest::newRow("a section that is no site")
        << "general"
        << "The site name 'general' is a section of <path> that holds no site: choose another "
           "name.";
}

// Saving such a name would erase the preferences or the site list.
void TestSite::sectionNamesRefusedForNewSite() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    // Adds the sections that a wrongly accepted name would overwrite. "general" differs from
    // [General] only in case and must still be refused.
    const QByteArray file =
        kThreeSites + "\n\n[_Setup_]\nConfirmDelete=0\nDefaultMode=1\n\n\n[General]\nLastDir=/x\n";
    Open(file);
    FillNewSite(name, "evil.example", "21");
    QVERIFY(Button("btnSave")->isEnabled());
    Click(Button("btnSave"));
    // The row cannot know the temporary path, so "<path>" is filled in here.
    QCOMPARE(Prompt.Messages, QStringList({message.replace("<path>", Path)}));
    QCOMPARE(FileBytes(Path), file);
    QCOMPARE(ListItems(List()), QStringList({"alpha", "Beta", "gamma"}));
}

// A list written before such names were refused may still hold one: deleting the entry takes
// only the entry, never the section of that name.
void TestSite::deletingAnOldSectionNamedEntryKeepsSection() {
    // The entry says _SETUP_ and the section [_Setup_], so the test also covers a match that
    // ignores case.
    Open("[_Servers_]\ns1=alpha\ns2=_SETUP_\n\n\n[alpha]\nIP=a.example\n\n\n"
         "[_Setup_]\nConfirmDelete=0\n");
    QVERIFY(ClickItem(List(), "_SETUP_"));
    Click(Button("btnDelete"));
    QCOMPARE(Prompt.Messages, QStringList());
    QCOMPARE(SectionKeys(Path, "_Servers_"), QStringList({"s1=alpha"}));
    QCOMPARE(SectionKeys(Path, "_Setup_"), QStringList({"ConfirmDelete=0"}));
    QCOMPARE(ListItems(List()), QStringList({"alpha"}));
}

// The expected order shows how the list was written. Removing an entry sorts what is left, while
// saving a new site adds it after zeta and leaves the file's order alone.
void TestSite::otherProgramsEntriesKept_data() {
    QTest::addColumn<QString>("action"); // what this Site Manager does after the other program
    QTest::addColumn<QStringList>("list");
    QTest::newRow("delete") << "delete" << QStringList({"s1=alpha", "s2=gamma", "s3=zeta"});
    QTest::newRow("save a new site")
        << "new" << QStringList({"s1=gamma", "s2=alpha", "s3=Beta", "s4=zeta", "s5=new"});
    // The other program took the shown site off the list: saving it lists it again.
    QTest::newRow("save a site the other deleted")
        << "shown" << QStringList({"s1=Beta", "s2=gamma", "s3=zeta", "s4=alpha"});
}

// Another program changes the list while the Site Manager is open: the next write of the list
// starts from the file as it is then, so that program's change stays.
void TestSite::otherProgramsEntriesKept() {
    QFETCH(QString, action);
    QFETCH(QStringList, list);
    Open();
    // The site has to be on the form before the other program removes it from the list.
    if (action == "shown")
        QVERIFY(ClickItem(List(), "alpha"));
    // A second settings object on the same paths plays the other program. The form's own Files
    // object is not told of the changes.
    TSettingsFiles other(Path, Dir->filePath("orvaftp.ini"));
    other.ReadSiteList();
    other.AppendSite("zeta");
    other.WriteSite(Site{.Name = "zeta", .IP = "z.example"});
    if (action == "shown")
        other.RemoveListedSite("alpha");
    if (action == "delete") {
        QVERIFY(ClickItem(List(), "Beta"));
        Click(Button("btnDelete"));
    } else if (action == "new") {
        FillNewSite("new", "n.example", "21");
        Click(Button("btnSave"));
    } else {
        Type(Field("txtSiteIP"), "a2.example");
        Click(Button("btnSave"));
        QCOMPARE(SectionKeys(Path, "alpha"), QStringList({"IP=a2.example"}));
    }
    QCOMPARE(Prompt.Messages, QStringList());
    QCOMPARE(SectionKeys(Path, "_Servers_"), list);
    QCOMPARE(SectionKeys(Path, "zeta"), QStringList({"IP=z.example"}));
    // After its own write the form's list also shows the site the other program added.
    QVERIFY(ListItems(List()).contains("zeta"));
}

void TestSite::refusedWriteKeepsEdits() {
    Open();
    QVERIFY(ClickItem(List(), "alpha"));
    // 200 letters in place of the 9 of "a.example" make the file about 191 bytes longer, well past
    // the 50 spare bytes allowed below.
    Type(Field("txtSiteIP"), QString(200, QLatin1Char('x')));
    {
        // The limit holds for this block only. It has to be gone before the second save further
        // down, which must succeed.
        TFileSizeLimit limit(FileBytes(Path).size() + 50);
        QVERIFY(limit.Active());
        Prompt.ConfirmAnswers = {true};
        QVERIFY(ClickItem(List(), "gamma")); // Yes to "Save Changes?", and the save is refused
    }
    QCOMPARE(Prompt.Messages, QStringList({"Unable to write to " + Path}));
    // A refused write leaves the old file complete, not cut off at the limit.
    QCOMPARE(FileBytes(Path), kThreeSites);
    QCOMPARE(Files->SiteCount(), 3);
    // The edit is still there to save again.
    QCOMPARE(Field("txtSiteName")->text(), QString("alpha"));
    QCOMPARE(Field("txtSiteIP")->text(), QString(200, QLatin1Char('x')));
    QVERIFY(Button("btnSave")->isEnabled());
    Click(Button("btnSave"));
    QCOMPARE(Files->ReadSite("alpha").IP, QString(200, QLatin1Char('x')));
}

// A delete makes the file shorter, so a limit just above its present size would not stop it. 20
// bytes is less than the new list section alone needs.
void TestSite::refusedDeleteKeepsSite() {
    Open();
    QVERIFY(ClickItem(List(), "alpha"));
    {
        TFileSizeLimit limit(20);
        QVERIFY(limit.Active());
        Click(Button("btnDelete"));
    }
    QCOMPARE(Prompt.Messages, QStringList({"Unable to write to " + Path}));
    QCOMPARE(FileBytes(Path), kThreeSites);
    // The site is still in the list on the screen and in the count as well, so the form and the
    // file agree after the refusal.
    QCOMPARE(ListItems(List()), QStringList({"alpha", "Beta", "gamma"}));
    QCOMPARE(Files->SiteCount(), 3);
}

// Moving the selection with the keys shows each site, as a click does.
void TestSite::keysMoveThroughList() {
    Open();
    QVERIFY(ClickItem(List(), "alpha"));
    QTest::keyClick(List(), Qt::Key_Down);
    QCOMPARE(Field("txtSiteName")->text(), QString("Beta"));
    QTest::keyClick(List(), Qt::Key_End);
    QCOMPARE(Field("txtSiteName")->text(), QString("gamma"));
    Type(Field("txtSiteRemoteDir"), "/changed");
    Prompt.ConfirmAnswers = {false};
    // The edit was made in another field, so the focus goes back to the list before the next key.
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Home);
    // One question for three moves: Down and End came before the edit and asked nothing.
    QCOMPARE(Prompt.Questions, QStringList({"Save Changes?"}));
    QCOMPARE(Field("txtSiteName")->text(), QString("alpha"));
}

// Follows the real focus chain from the name field and compares the order in which the named
// widgets turn up.
void TestSite::tabOrder() {
    Open();
    const QStringList names = {"txtSiteName", "txtSiteIP",        "txtSitePort",  "txtSiteUser",
                               "txtSitePass", "txtSiteRemoteDir", "chkAnonymous", "btnImport",
                               "SiteListBox", "btnNew",           "btnSave",      "btnDelete",
                               "btnCanel"};
    QStringList order;
    QWidget* w = Field("txtSiteName");
    // The focus chain is a ring that also holds widgets not in the list. The bound of 80 ends the
    // walk if a name is missing; order is then too short and the compare fails.
    for (int i = 0; i < 80 && order.size() < names.size(); ++i, w = w->nextInFocusChain())
        if (names.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
    QCOMPARE(order, names);
    QStringList captions;
    for (const char* name : {"btnImport", "btnNew", "btnSave", "btnDelete", "btnCanel"})
        captions << Button(name)->text();
    // The letter after "&" is the button's Alt shortcut. The exit button has none.
    QCOMPARE(captions, QStringList({"&Import", "&New", "&Save", "&Delete", "Exit"}));
}

// The listing, name and clock choices as a person makes them (keys to the focused field), saved
// into the site's own keys and shown again; a plain site keeps none of them.
void TestSite::listingNameAndClockChoices() {
    Open();
    FillNewSite("chosen", "h.example", "21");
    auto* listings = Form->findChild<QComboBox*>("cboSiteListings");
    auto* names = Form->findChild<QComboBox*>("cboSiteEncoding");
    auto* clock = Form->findChild<QSpinBox*>("spnSiteUtcOffset");
    QVERIFY(listings && names && clock);
    QCOMPARE(listings->currentText(), QString("As in Preferences"));
    // The enum value is compared with the combo box index here and below, so the items must stand
    // in the order of the enum.
    QCOMPARE(names->currentIndex(), int(TNameEncoding::Auto));
    listings->setFocus();
    // End goes to the last item, so "Active listings (PORT)" has to stay last in the box.
    QTest::keyClick(listings, Qt::Key_End);
    QCOMPARE(listings->currentText(), QString("Active listings (PORT)"));
    names->setFocus();
    QTest::keyClick(names, Qt::Key_Down);
    QTest::keyClick(names, Qt::Key_Down);
    QCOMPARE(names->currentIndex(), int(TNameEncoding::Latin1));
    clock->setFocus();
    // Selects the old value so that "-90" replaces it instead of being added to it. Tab then
    // leaves the box, as a person would, before its value is read.
    clock->selectAll();
    QTest::keyClicks(clock, "-90");
    QTest::keyClick(clock, Qt::Key_Tab);
    QCOMPARE(clock->value(), -90);
    Click(Button("btnSave"));
    QCOMPARE(Prompt.Messages, QStringList());
    // No Port, User or Pass key either: the port is 21 and the anonymous box was left checked.
    QCOMPARE(SectionKeys(Path, "chosen"),
             (QStringList{"IP=h.example", "Listings=active", "Encoding=latin-1", "UtcOffset=-90"}));
    // Another site is shown in between, so the values checked for "chosen" afterwards must come
    // from the file and not from what the widgets still held.
    Form->ShowSite("alpha");
    QCOMPARE(listings->currentIndex(), int(TListingMode::Default));
    Form->ShowSite("chosen");
    QCOMPARE(listings->currentIndex(), int(TListingMode::Active));
    QCOMPARE(names->currentIndex(), int(TNameEncoding::Latin1));
    QCOMPARE(clock->value(), -90);
    QCOMPARE(SectionKeys(Path, "alpha"), QStringList{"IP=a.example"});
}

// A distributed server's choice: off unless set, shown by the Site Manager, kept by its Save
// as "PasvOtherHosts=1", and gone again once cleared.
void TestSite::passiveOtherHostsKept() {
    Open();
    auto* others = Form->findChild<QCheckBox*>("chkSitePasvOtherHosts");
    QVERIFY(others);
    QVERIFY(!Files->ReadSite("gamma").PasvOtherHosts);
    Form->ShowSite("gamma");
    QVERIFY(!others->isChecked());
    others->setChecked(true);
    // Changing only this box already counts as an edit.
    QVERIFY(Button("btnSave")->isEnabled());
    QVERIFY(Form->SaveSite());
    QVERIFY(Files->ReadSite("gamma").PasvOtherHosts);
    QCOMPARE(SectionKeys(Path, "gamma"), QStringList({"IP=g.example", "Port=2121", "User=gus",
                                                      "RemoteDir=/g", "PasvOtherHosts=1"}));
    // Going over alpha shows that the mark belongs to gamma alone and is read back from the file.
    Form->ShowSite("alpha");
    QVERIFY(!others->isChecked());
    Form->ShowSite("gamma");
    QVERIFY(others->isChecked());
    others->setChecked(false);
    QVERIFY(Form->SaveSite());
    QVERIFY(!Files->ReadSite("gamma").PasvOtherHosts);
    // Clearing the box removes the key instead of writing it as 0, so the section is again as it
    // started.
    QCOMPARE(SectionKeys(Path, "gamma"),
             QStringList({"IP=g.example", "Port=2121", "User=gus", "RemoteDir=/g"}));
}

// "Maximum logins" typed into its box as a person types it: kept as "MaxLogins", shown again
// for that site only, and the default (3) for a new site, which writes no key.
void TestSite::maximumLoginsTypedAndKept() {
    Open();
    auto* logins = Form->findChild<QSpinBox*>("spnSiteMaxLogins");
    QVERIFY(logins);
    Form->ShowSite("gamma");
    // gamma has no MaxLogins key yet, so the box shows the default.
    QCOMPARE(logins->value(), 3);
    logins->setFocus();
    logins->selectAll();
    QTest::keyClicks(logins, "1");
    QTest::keyClick(logins, Qt::Key_Tab);
    QCOMPARE(logins->value(), 1);
    QVERIFY(Button("btnSave")->isEnabled());
    Click(Button("btnSave"));
    QCOMPARE(Prompt.Messages, QStringList());
    QCOMPARE(Files->ReadSite("gamma").MaxLogins, 1);
    QVERIFY(SectionKeys(Path, "gamma").contains("MaxLogins=1"));
    Form->ShowSite("alpha");
    QCOMPARE(logins->value(), 3);
    Form->ShowSite("gamma");
    QCOMPARE(logins->value(), 1);
    Click(Button("btnNew"));
    // New must not take over the 1 of the site shown before.
    QCOMPARE(logins->value(), 3);
    FillNewSite("fresh", "f.example", "21");
    Click(Button("btnSave"));
    // filter() keeps the entries that contain "MaxLogins"; an empty result means the key was not
    // written.
    QCOMPARE(SectionKeys(Path, "fresh").filter("MaxLogins"), QStringList());
}

// Supplies main(), which creates the application object that widgets need before any slot runs.
// The class with Q_OBJECT is defined in this .cpp, so its moc file has to be included here, after
// the class.
QTEST_MAIN(TestSite)
#include "tst_site.moc"
