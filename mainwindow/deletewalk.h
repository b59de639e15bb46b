#pragma once
// TDeleteWalk: the delete of a pane's selection, folders with everything below them. Files go
// first (DELE), then the next folder is entered (CWD), listed and its entries queued; when
// nothing is left to enter, the folders entered are removed deepest first (RMD) and the pane
// changes back to the folder where the walk began.
//
// The walk drives one pane through TDeletePane and needs no widget: the window forwards the
// component's completion events and the listing of each folder entered.

#include "mainwindow/main_logic.h"

#include <QList>
#include <QString>
#include <QStringList>

class TFtp;
class TPrompt;

// The text after the last "/" or "\" of a path, a separator in the last position not counted;
// empty when there is none ("/pub/a" gives "a", "/pub/X/" gives "X/", "a" gives "").
QString LastPathPart(const QString& path);

// Whether a path reported by the server names the folder the walk asked for: equal once one
// trailing separator is dropped from each.
bool SameFolder(const QString& reported, const QString& wanted);

// One entry of a pane's list as the walk sees it.
struct TWalkEntry {
    QString Name;
    bool IsFolder = false; // links and files are deleted as files
};

// What the walk needs of the pane it deletes on; the main window provides one per pane.
class TDeletePane {
public:
    virtual ~TDeletePane() = default;
    virtual TFtp& FtpClient() = 0;
    virtual PaneActivity Activity() const = 0;
    virtual void SetActivity(PaneActivity activity) = 0;
    virtual void MarkBusy() = 0;
    virtual void MarkIdle() = 0;
    virtual void ShowStatus(PaneStatus code) = 0;
    virtual void ShowText(const QString& text) = 0;
    // The folder the pane shows: its path combo's text.
    virtual QString PathText() const = 0;
    // Every entry of the pane's list, in list order.
    virtual QList<TWalkEntry> Entries() const = 0;
};

// The walk's work lists.
struct TDeleteQueues {
    QStringList SourceFileQueue; // files still to delete, front first
    QStringList SourceDirQueue;  // folders still to enter, first in first out
    QStringList TargetDirQueue;  // folders entered, still to remove: last entry first
    QString BasePath;            // the pane's folder when the walk began, as shown
    void Clear() {
        SourceFileQueue.clear();
        SourceDirQueue.clear();
        TargetDirQueue.clear();
    }
};

class TDeleteWalk {
public:
    // queues: shared with the other walks, one walk at a time; prompt: the folder questions and
    // the closing report.
    TDeleteWalk(TDeleteQueues& queues, TPrompt& prompt);

    // Without it every folder is asked about before it is entered.
    void SetRecursive(bool recursive) { FRecursive = recursive; }

    // Starts on the pane with its selected entries (list order): busy, "Deleting files", then
    // the first command. Names that could not go into a command as they are ("/", "." or "..",
    // CR, LF, NUL) are passed over and reported at the end. A pane whose folder text cannot be
    // sent leaves the pane as it was and returns false.
    bool Start(TDeletePane& pane, const QList<TWalkEntry>& selection);
    // Whether a walk runs on some pane (its activity is the delete's or its return).
    bool Running() const;
    TDeletePane* Pane() const { return FPane; }

    // The component's completions, success or not.
    void FileDeleted(bool success);
    void DirectoryDeleted(bool success);
    // A change of folder during the walk; true when the walk took it over (a refused folder
    // is skipped at once, without a listing); false leaves the usual refresh to the caller.
    bool DirectoryChanged(bool success);
    // The folder just entered has been listed into the pane (QueueFolderForDelete).
    void QueueFolderForDelete();
    // The pane has been listed after the return and is idle: a delete that missed entries says
    // how many and names the first of them.
    void Finished();

    int RemovedCount() const { return FRemoved; }
    QStringList FailedPaths() const { return FFailed; }

private:
    void DeleteNext();
    void EnterFolderForDelete();
    void ReturnToBase();
    void Queue(const QString& folder, const TWalkEntry& entry);
    void Fail(const QString& path);
    void ShowProgress(const QString& path);
    // Whether the component takes a command now; if not the walk ends and the pane recovers.
    bool ComponentReady();
    void Abandon();

    TDeleteQueues& FQueues;
    TPrompt& FPrompt;
    TDeletePane* FPane = nullptr;
    bool FRecursive = false;
    int FRemoved = 0;
    QStringList FFailed;
};

// The closing report of a delete that missed entries; empty when none was missed.
QString DeleteFailureText(const QStringList& failed);
