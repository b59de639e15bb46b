// The properties dialog opened from a pane's command menu against each real server program:
// the entry's record shown, a ticked box sent as "SITE CHMOD " and the mode changed on the
// server's disk (all four programs take the command as they are set up here: pyftpdlib with
// its "M" permission, vsftpd with chmod_enable at its default); OK without a change sends
// nothing; a file whose listing shows no year gets its exact time from the server.

#include "mainwindow/properties.h"
#include "tests/support/ftpservers.h"
#include "tst_fileops_helpers.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace {

int ModeOnDisk(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool SetDiskTime(const QString& path, const QDateTime& utc) {
    utimbuf times{};
    times.actime = time_t(utc.toSecsSinceEpoch());
    times.modtime = times.actime;
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Old enough for every listing to show its year: the dialog has no exact time to ask for.
const QDateTime kOldTime(QDate(2020, 3, 4), QTime(5, 6), Qt::UTC);

} // namespace

class TestPropertiesReal : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void chmodFromTheDialog_data();
    void chmodFromTheDialog();
    void okWithoutChangeSendsNothing();
    void exactTimeOfARecentFile_data();
    void exactTimeOfARecentFile();

private:
    void OpenServer(FtpServerKind kind, const QString& address);
    // Opens the dialog on `caption` through the command menu; `user` plays the dialog.
    void OpenDialog(const QString& caption, const std::function<void(QDialog&)>& user);
    PaneSession& Remote() { return Window->RemotePane(); }

    RealFtpServer Server;
    std::unique_ptr<CommandTap> Tap;
};

void TestPropertiesReal::init() {
    QVERIFY(Prepare());
}

void TestPropertiesReal::cleanup() {
    Tap.reset();
    Close();
    Server.Stop();
}

void TestPropertiesReal::OpenServer(FtpServerKind kind, const QString& address) {
    ORVA_REQUIRE_SERVER(Server, kind, address);
    QVERIFY(Server.WriteFile("a", "a\n") && Server.WriteFile("ab", "ab\n"));
    QCOMPARE(ModeOnDisk(Server.FilePath("a")), 0644);
    QVERIFY(SetDiskTime(Server.FilePath("a"), kOldTime) &&
            SetDiskTime(Server.FilePath("ab"), kOldTime));
    QVERIFY(Show({900, 600}));
    ConnectOnce(Prompt, Remote(), TypedLogin(Server));
    QVERIFY(WaitPaneIdle(Remote()));
    QCOMPARE(ListCaptions(*Remote().View), QStringList({"a", "ab"}));
    Tap = std::make_unique<CommandTap>(Remote());
}

void TestPropertiesReal::OpenDialog(const QString& caption,
                                    const std::function<void(QDialog&)>& user) {
    const int modalsBefore = Prompt.ModalCount;
    Prompt.OnModal = [user](QDialog& dialog) {
        dialog.show();
        user(dialog);
        return dialog.result();
    };
    QVERIFY(SelectByClicks(Remote(), {caption}));
    QVERIFY(ChooseCommand(Remote(), "popProperties"));
    QCOMPARE(Prompt.ModalCount, modalsBefore + 1);
    Prompt.OnModal = nullptr;
}

void TestPropertiesReal::chmodFromTheDialog_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("address");
    QTest::newRow("pyftpdlib") << int(FtpServerKind::Pyftpdlib) << "127.0.0.6";
    QTest::newRow("vsftpd") << int(FtpServerKind::Vsftpd) << "127.0.0.7";
    QTest::newRow("pure-ftpd") << int(FtpServerKind::PureFtpd) << "127.0.0.8";
    QTest::newRow("proftpd") << int(FtpServerKind::Proftpd) << "127.0.0.9";
}

void TestPropertiesReal::chmodFromTheDialog() {
    QFETCH(int, kind);
    QFETCH(QString, address);
    OpenServer(FtpServerKind(kind), address);
    if (!Tap)
        return;
    QString shown;
    OpenDialog("a", [&](QDialog& dialog) {
        shown = dialog.findChild<QLabel*>("lblName")->text() + '|' +
                dialog.findChild<QLabel*>("pnlPriv")->text();
        QTest::mouseClick(dialog.findChild<QCheckBox*>("chkGroupWrite"), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    QCOMPARE(shown, QString("a|644"));
    QCOMPARE(Tap->Commands, QStringList({"SITE CHMOD 664 a"}));
    // The reply goes to the log only.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList lines = Remote().LogBuffer->Text().split('\n');
            const qsizetype sent = lines.lastIndexOf("SITE CHMOD 664 a");
            return sent >= 0 && lines.mid(sent + 1).join('\n').contains(QRegularExpression(
                                    "^[245]\\d\\d ", QRegularExpression::MultilineOption));
        },
        kFileOpsWaitMs));
    QCOMPARE(ModeOnDisk(Server.FilePath("a")), 0664);
    QCOMPARE(ModeOnDisk(Server.FilePath("ab")), 0644);
    // The pane is not listed again and stays idle.
    QCOMPARE(Remote().StatusPanel0->Text(), QString("Idle"));
    QCOMPARE(Remote().Activity, paIdle);
}

void TestPropertiesReal::okWithoutChangeSendsNothing() {
    OpenServer(FtpServerKind::Pyftpdlib, "127.0.0.6");
    if (!Tap)
        return;
    OpenDialog("ab", [](QDialog& dialog) {
        // A box ticked and unticked again leaves the mode as it was shown.
        auto* box = dialog.findChild<QCheckBox*>("chkWorldWrite");
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    QVERIFY(Prompt.Messages.isEmpty());
    // Nothing reached the server: a refresh is the next thing it hears.
    Window->RefreshPane(Remote());
    QVERIFY(WaitPaneIdle(Remote()));
    QCOMPARE(Tap->Steps(), QStringList({"listing"}));
    QCOMPARE(ModeOnDisk(Server.FilePath("ab")), 0644);
}

void TestPropertiesReal::exactTimeOfARecentFile_data() {
    chmodFromTheDialog_data();
}

// The listing shows "Mon DD HH:MM" for a file changed 40 days ago; the dialog asks MDTM for that
// one file and shows its time to the second in local time. The old file next to it is shown
// as listed, and nothing is asked for it.
void TestPropertiesReal::exactTimeOfARecentFile() {
    QFETCH(int, kind);
    QFETCH(QString, address);
    ORVA_REQUIRE_SERVER(Server, FtpServerKind(kind), address);
    const QDateTime recent = QDateTime::fromSecsSinceEpoch(
        QDateTime::currentDateTimeUtc().addDays(-40).toSecsSinceEpoch() / 60 * 60 + 17, Qt::UTC);
    QVERIFY(Server.WriteFile("recent.txt", "r") && Server.WriteFile("old.txt", "o"));
    QVERIFY(SetDiskTime(Server.FilePath("recent.txt"), recent));
    QVERIFY(SetDiskTime(Server.FilePath("old.txt"), kOldTime));
    QVERIFY(Show({900, 600}));
    ConnectOnce(Prompt, Remote(), TypedLogin(Server));
    QVERIFY(WaitPaneIdle(Remote()));
    Tap = std::make_unique<CommandTap>(Remote());
    const QString want = recent.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    QString listed, shown;
    OpenDialog("recent.txt", [&](QDialog& dialog) {
        auto* date = dialog.findChild<QLabel*>("lblDate");
        listed = date->text();
        (void)QTest::qWaitFor([&] { return date->text() == want; }, kFileOpsWaitMs);
        shown = date->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    QVERIFY2(ListDateLacksYear(listed), qPrintable(listed));
    QCOMPARE(shown, want);
    QCOMPARE(Tap->Commands, QStringList({"MDTM recent.txt"}));
    Tap->Clear();
    OpenDialog("old.txt", [&](QDialog& dialog) {
        listed = dialog.findChild<QLabel*>("lblDate")->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    });
    QVERIFY2(!ListDateLacksYear(listed) && listed.contains("2020"), qPrintable(listed));
    Window->RefreshPane(Remote());
    QVERIFY(WaitPaneIdle(Remote()));
    QCOMPARE(Tap->Steps(), QStringList({"listing"}));
}

QTEST_MAIN(TestPropertiesReal)
#include "tst_properties_real.moc"
