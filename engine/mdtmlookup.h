#pragma once
// TModifiedTimeLookup: the exact times of a few files, asked with MDTM one name after another
// on a logged-in session, handed back together as name -> time of the last change in UTC. A
// LIST line of a file changed within the last months shows no year and no seconds, and its
// time is the server's local one: whoever needs the exact time (the compare of two panes, the
// properties of one file) asks here for just those names, never for a whole listing.
//
// While it runs it holds the session's OnFileTime and OnFtpQuit (the quit still reaches the
// handler it replaced); both go back when it ends or is destroyed. A name the server refuses
// or answers with an unreadable time is left out of the result.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>

class TFtp;

using TModifiedTimes = QHash<QString, QDateTime>;

class TModifiedTimeLookup : public QObject {
    Q_OBJECT
public:
    explicit TModifiedTimeLookup(TFtp& ftp, QObject* owner = nullptr);
    ~TModifiedTimeLookup() override;

    // Asks for each name in order (duplicates once); OnDone follows, posted, also for an empty
    // list or a session that is not connected. Refused while a lookup runs.
    bool Start(const QStringList& names);
    bool Running() const { return FRunning; }

    // The times found; raised once per Start, also when the session ended midway (with what
    // had come by then).
    std::function<void(const TModifiedTimes&)> OnDone;

private:
    void AskNext();
    void TakeTime(const QDateTime& utc);
    void Finish();
    void Release();

    TFtp& FFtp;
    QStringList FNames;
    qsizetype FNext = 0;
    TModifiedTimes FTimes;
    bool FRunning = false;
    quint32 FRun = 0;
    std::function<void(QObject*, const QDateTime&)> FSavedOnFileTime;
    std::function<void(QObject*)> FSavedOnFtpQuit;
};
