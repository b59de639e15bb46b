// The queue runner's rules that need no server: which failures are tried again, which login
// refusals mean "too many", the pauses between attempts and the end notice.

#include "mainwindow/queue_runner.h"

#include <QTest>

// Checks the functions the queue runner decides with by calling them directly on texts and
// numbers, so no server or queue file takes part. Qt Test runs a function once for each row its
// `_data` partner adds, and QFETCH finds the columns by name and type, so both must change
// together. The two sets of reply rules meet at 530: a wrong password is not worth another
// attempt, while some 530 texts mean the server has too many logins already.
class TestQueueRunner : public QObject {
    Q_OBJECT
private slots:
    void transientFailures_data();
    void transientFailures();
    void tooManyLogins_data();
    void tooManyLogins();
    void retryPauses();
    void doneText();
};

// The texts are whole failure messages, with the reply code at the start, after a prefix or
// missing. Rows with a 4xx reply expect another attempt, rows with a 5xx reply do not, and a lost
// session or time-out counts as transient without any code.
void TestQueueRunner::transientFailures_data() {
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("transient");
    QTest::newRow("lost session") << "the Remote server's session ended" << true;
    QTest::newRow("time-out") << "the source server: Connect timed out" << true;
    QTest::newRow("size mismatch")
        << "the receiving server reports 10 bytes, the sender 20" << true;
    QTest::newRow("421") << "the receiving server refused the STOR: 421 Timeout." << true;
    QTest::newRow("425") << "the sending server refused the RETR: 425 Can't open data connection."
                         << true;
    QTest::newRow("426") << "426 Connection closed; transfer aborted." << true;
    QTest::newRow("code in a path") << "cannot enter /550 old: 550 No such directory." << false;
    QTest::newRow("450") << "450 File busy" << true;
    QTest::newRow("451") << "the receiving server refused the STOR: 451 Local error" << true;
    QTest::newRow("550") << "the sending server refused the RETR: 550 No such file." << false;
    QTest::newRow("553") << "the receiving server refused the STOR: 553 Could not create file."
                         << false;
    QTest::newRow("530 login") << "530 Login incorrect." << false;
    QTest::newRow("refused name") << "the name cannot be sent in a command" << false;
    QTest::newRow("protection") << "the data link between the servers cannot be protected" << false;
    // A preliminary or positive reply quoted before the connection went is no refusal.
    QTest::newRow("reply before a reset") << "the target server: Premature Disconnect" << true;
    // A leading number is not enough to make a reply: 550 is a byte count here, and taking it for
    // a code would give up a copy that can be repeated.
    QTest::newRow("sizes disagree")
        << "550 bytes on the receiving server, 1000 on the sending server" << true;
}

void TestQueueRunner::transientFailures() {
    QFETCH(QString, why);
    QFETCH(bool, transient);
    QCOMPARE(IsTransientFailure(why), transient);
}

// The code alone cannot decide, since 530 stands in rows of both outcomes; the wording has to.
void TestQueueRunner::tooManyLogins_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("tooMany");
    QTest::newRow("vsftpd") << "421 There are too many connections from your internet address."
                            << true;
    QTest::newRow("proftpd") << "530 Sorry, the maximum number of clients (2) from your host are "
                                "already connected."
                             << true;
    QTest::newRow("pure-ftpd") << "421 I can't accept more than 2 connections as the same user"
                               << true;
    QTest::newRow("530 users") << "530 Too many users logged in" << true;
    QTest::newRow("530 password") << "530 Login incorrect." << false;
    QTest::newRow("230") << "230 Login successful." << false;
    QTest::newRow("empty") << "" << false;
}

void TestQueueRunner::tooManyLogins() {
    QFETCH(QString, reply);
    QFETCH(bool, tooMany);
    QCOMPARE(IsTooManyLogins(reply), tooMany);
}

// With the default options the pause starts at 5 s and doubles with each attempt: the third waits
// 5000 * 2 * 2 = 20000 ms.
void TestQueueRunner::retryPauses() {
    TQueueRunnerOptions options;
    QCOMPARE(RetryPauseMs(options, 1), 5000);
    QCOMPARE(RetryPauseMs(options, 2), 10000);
    QCOMPARE(RetryPauseMs(options, 3), 20000);
    QCOMPARE(RetryPauseMs(options, 7), 300000); // 320 s capped at 5 min
    // 59 doublings of 5000 do not fit in 64 bits, so the cap has to hold without the product
    // overflowing first.
    QCOMPARE(RetryPauseMs(options, 60), 300000);
}

void TestQueueRunner::doneText() {
    QCOMPARE(QueueDoneText(3, {}), QStringLiteral("Queue done: 3 files copied."));
    QCOMPARE(QueueDoneText(1, {"/a: 550 No such file."}),
             QStringLiteral("Queue done: 1 file copied, 1 failed:\n/a: 550 No such file."));
    QStringList many;
    // The names run from /f0 to /f11: the ten listed end at /f9, and 12 - 10 leaves the "2 more".
    for (int i = 0; i < 12; ++i)
        many.append(QStringLiteral("/f%1: 553 Refused").arg(i));
    const QString text = QueueDoneText(0, many);
    QVERIFY(text.contains("/f9: 553 Refused"));
    QVERIFY(!text.contains("/f10:"));
    QVERIFY(text.endsWith("and 2 more"));
    QCOMPARE(QueueTitle(12, 40), QStringLiteral("OrvaFXP: 12 of 40 files"));
}

QTEST_GUILESS_MAIN(TestQueueRunner)
#include "tst_queue_runner.moc"
