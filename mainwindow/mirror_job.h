#pragma once
// TMirrorJob: a mirror from a folder of one site onto a folder of another, over two sessions
// of its own logged in from the panes' whole connection profiles (the panes' sessions stay
// free). Both trees are listed at once and planned; the plan can be made again under other
// options without listing again; the plan's folders are made and its deletions run on the
// target's session only when asked for (after the user confirmed them); the copies are the
// queue's (mirror_queue.h).
// Event-driven, no widget; every wait is one of the engine's bounds.

#include "engine/ftp_profile.h"
#include "mainwindow/mirror_plan.h"
#include "mainwindow/treelister.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class TFtp;

class TMirrorJob : public QObject {
    Q_OBJECT
public:
    struct TSide {
        TConnectionProfile Profile;
        QString Root; // absolute folder
    };
    TMirrorJob(const TSide& source, const TSide& target, QObject* parent = nullptr);
    ~TMirrorJob() override;

    // Bounds for both sessions' replies and for the trees; tests shorten them.
    void SetReplyTimeoutMs(int ms) { FReplyTimeoutMs = ms; }
    void SetLimits(const TTreeLimits& limits) { FLimits = limits; }

    // Logs in both sessions and lists both trees; OnPlanned follows once, with the plan
    // under `options` or with Error() set.
    void Start(const TMirrorOptions& options);
    bool Planned() const { return FPlanned; }
    const TMirrorPlan& Plan() const { return FPlan; }
    QString Error() const { return FError; }
    // The plan again from the trees already listed.
    void Replan(const TMirrorOptions& options);
    const QList<TTreeEntry>& SourceTree() const;
    const QList<TTreeEntry>& TargetTree() const;
    const TSide& Source() const { return FSource; }
    const TSide& Target() const { return FTarget; }

    // Makes the plan's folders on the target, a parent before its children; OnFoldersMade
    // follows. Then the copies can be queued as files (mirror_queue.h).
    bool MakeFolders();
    // Deletes the plan's deletions on the target, in the plan's order (everything in a folder
    // before the folder); OnDeleted follows.
    bool RunDeletions();
    // Both: false when there is no plan, nothing to do, the target's session is gone or one of
    // them runs. After its event: how many went, and the paths that did not.
    int Done() const { return FDone; }
    QStringList NotDone() const { return FNotDone; }

    // Drops both sessions; nothing more is reported.
    void Close();

    std::function<void(bool ok)> OnPlanned;
    std::function<void()> OnFoldersMade;
    std::function<void()> OnDeleted;

private:
    struct TSession {
        std::unique_ptr<TFtp> Ftp;
        std::unique_ptr<TTreeLister> Lister;
        QString LastError;
        // The engine's last lines for the log (why a certificate was refused, say).
        QStringList LastNotes;
        bool Listed = false;
    };
    void LogIn(TSession& session, const TSide& side, const QString& name);
    void LoggedIn(TSession& session, const TSide& side);
    void SideDone(TSession& session, const QString& name, bool ok);
    void Fail(const QString& why);
    struct TStep {
        enum Kind { Make, RemoveFile, RemoveFolder } What;
        QString Path;
    };
    bool RunSteps(const QList<TStep>& steps, std::function<void()> done);
    void NextStep();
    void StepDone(bool ok);
    void EndSteps();

    TSide FSource;
    TSide FTarget;
    TSession FSourceSession;
    TSession FTargetSession;
    TMirrorOptions FOptions;
    TTreeLimits FLimits;
    int FReplyTimeoutMs = 0; // 0: the engine's own
    bool FRunning = false;
    bool FPlanned = false;
    TMirrorPlan FPlan;
    QString FError;
    QList<TStep> FSteps;
    std::function<void()> FStepsDone;
    int FNextStep = -1;
    int FDone = 0;
    QStringList FNotDone;
};
