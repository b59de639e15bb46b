#pragma once
// TDeleteWalk: the delete of a pane's selection, folders with everything below them. Files go
// first (DELE), then the next folder is entered (CWD), listed and its entries queued; when
// nothing is left to enter, the folders entered are removed deepest first (RMD) and the pane
// changes back to the folder where the walk began.
//
// The walk drives one pane through TWalkPane and needs no widget: the window forwards the
// component's completion events and the listing of each folder entered. It uses the shared
// work lists as the delete's: SourceFileQueue full paths of files, SourceDirQueue folders to
// enter, TargetDirQueue folders entered (a stack), the pane's base path as shown.

#include "mainwindow/walkpane.h"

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

class TDeleteWalk {
public:
    // queues: shared with the other walks, one walk at a time; prompt: the folder questions and
    // the closing report.
    TDeleteWalk(TWalkQueues& queues, TPrompt& prompt);

    // Without it every folder is asked about before it is entered.
    void SetRecursive(bool recursive) { FRecursive = recursive; }

    // Starts on the pane with its selected entries: busy, "Deleting files", then the first
    // command. Names that could not go into a command as they are ("/", "." or "..",
    // CR, LF, NUL) are passed over and reported at the end. A pane whose folder text cannot be
    // sent leaves the pane as it was and returns false.
    bool Start(TWalkPane& pane);
    // Whether a walk runs on some pane (its activity is the delete's or its return).
    bool Running() const;
    TWalkPane* Pane() const { return FPane; }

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

    // Stop (deletewalk_stop.cpp): nothing further is deleted; the command under way finishes,
    // then the pane goes back to its folder and the log says how far the delete got. False when
    // no delete is under way on a pane or a stop already is.
    bool Stop();

    int RemovedCount() const { return FRemoved; }
    QStringList FailedPaths() const { return FFailed; }

private:
    void DeleteNext();
    void EnterFolderForDelete();
    void ReturnToBase();
    void Queue(const QString& folder, const TListedEntry& entry);
    QString& BasePath();
    void Fail(const QString& path);
    void ShowProgress(const QString& path);
    // Whether the component takes a command now; if not the walk ends and the pane recovers.
    bool ComponentReady();
    void Abandon();
    // A completion after Stop (removed: a DELE or RMD that succeeded): the walk goes back to
    // its base folder instead of going on.
    bool StopTook(bool removed = false);

    TWalkQueues& FQueues;
    TPrompt& FPrompt;
    TWalkPane* FPane = nullptr;
    bool FRecursive = false;
    int FRemoved = 0;
    QStringList FFailed;
    bool FStopping = false;
    int FStopLeft = 0; // entries not deleted when Stop came, the one under way included
};

// The message of a delete that could not go on: the component turned the next command down
// (connected) or the session ended; left counts what was neither deleted nor tried.
QString AbandonedText(bool connected, int left);

// The closing report of a delete that missed entries; empty when none was missed.
QString DeleteFailureText(const QStringList& failed);
