#pragma once
// TTreeLister: every entry below a folder of one logged-in session, walked breadth-first with
// the session's own commands (CWD, then a listing: MLSD where the session offers it, else
// LIST). Event-driven: each step is one engine event, and every wait is the engine's own bound
// (reply time-out, listing stall, duration and size). No widget.
//
// A folder that cannot be entered or listed ends the whole walk with an error: a tree with a
// hole in it would make the missing entries look deleted to whoever compares it.

#include "mainwindow/listedentry.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TFtp;

struct TTreeEntry {
    QString Path; // from the root, "/"-separated, no leading "/": "docs/a.txt"
    TEntryKind Kind = TEntryKind::File;
    qint64 Bytes = -1;  // -1 unknown
    QDateTime Modified; // UTC; invalid unknown
    TTimePrecision Precision = TTimePrecision::Seconds;
    bool operator==(const TTreeEntry&) const = default;
};

struct TTreeLimits {
    int MaxEntries = 500'000;
    // The root's own entries are at depth 1; an entry deeper than this ends the walk as failed.
    int MaxDepth = 64;
};

// `relative` (a TTreeEntry's path, "" for the root itself) below the absolute folder `root`.
QString TreePath(const QString& root, const QString& relative);

// The time a LIST date stands for and how fine it is, for a clock `offsetMinutes` off UTC; an
// invalid time when the text is no date.
QDateTime ListedTimeUtc(const QString& date, int offsetMinutes, const QDateTime& nowUtc,
                        TTimePrecision& precision);

class TTreeLister : public QObject {
    Q_OBJECT
public:
    // `session` is logged in and stays the caller's; while a walk runs the lister takes its
    // OnDirectoryChanged, OnListingDone and OnFtpQuit and gives them back at the end.
    explicit TTreeLister(TFtp& session, TTreeLimits limits = {}, QObject* parent = nullptr);
    ~TTreeLister() override;

    // Walks the tree below `root` (an absolute path). OnDone follows from a posted event, also
    // when the walk cannot start. False (and nothing posted) while a walk runs or its OnDone
    // is still to come.
    bool Start(const QString& root);
    // Ends a walk under way as failed ("Stopped"); the command in flight finishes on the
    // session.
    void Stop();
    bool Running() const { return FRunning || FBound; }

    // After OnDone: the entries in walk order (a folder's entries before those of its
    // subfolders), or the reason it failed.
    const QList<TTreeEntry>& Entries() const { return FEntries; }
    QString Error() const { return FError; }
    // Names passed over because they could not go into a command ("/", CR, LF, NUL).
    int UnusableNames() const { return FUnusable; }

    std::function<void(bool ok)> OnDone;

private:
    struct TPending {
        QString Path;
        int Depth;
    };
    void EnterNext();
    void Entered();
    void Listed();
    void TakeListing();
    bool Take(const TListedEntry& listed, const TPending& folder);
    void Fail(const QString& why);
    void Finish(bool ok);
    void Bind();
    void Unbind();
    QString AbsolutePath(const QString& relative) const;

    TFtp& FSession;
    TTreeLimits FLimits;
    bool FRunning = false;
    bool FBound = false; // the session's handlers are ours
    QString FRoot;
    QList<TPending> FFolders; // first in, first out
    TPending FCurrent;
    QList<TTreeEntry> FEntries;
    QString FError;
    int FUnusable = 0;
    QDateTime FNow;
    std::function<void(QObject*)> FSavedChanged, FSavedListed, FSavedQuit;
};
