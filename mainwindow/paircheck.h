#pragma once
// TPairCheck: finds out, before a copy needs it, whether and which way round two servers copy
// site to site. It logs in two sessions of its own from the panes' connection profiles (never
// the panes' sessions) and tries each server in turn as the passive one: PASV (EPSV on IPv6)
// there, PORT (EPRT) with that address to the other, then STOR of a temporary name on the
// passive server while the other sends it the listing of its folder. Where both servers are on
// TLS each way is tried over a protected data link ("SSCN ON") and over clear data ("PROT C");
// where one is, over clear data. The temporary file is deleted at the end.
//
// Every step is one engine event; every wait has a bound, so a server that never answers or
// never takes the data connection ends its probe, not the check.

#include "engine/ftp_profile.h"
#include "mainwindow/paircheck_report.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TFtp;
class TPairMemory;

// One server of the pair: how to log in, where, and how far its passive replies are trusted.
struct TPairCheckSite {
    TConnectionProfile Profile;
    QString Folder; // the pane's folder: the probe file goes there, its listing is what is sent
    QString Name;   // how the report names the server ("left")
    bool PassiveElsewhereAllowed = false;
};

class TPairCheck : public QObject {
    Q_OBJECT
public:
    // `fixPrivate`: an inside address in a passive reply is replaced by the server's own, as
    // the copy does (see CheckPassiveTarget).
    TPairCheck(const TPairCheckSite& first, const TPairCheckSite& second, bool fixPrivate,
               QObject* parent = nullptr);
    ~TPairCheck() override;

    // Logs in both sessions and runs the probes; OnDone follows once, from a posted event, with
    // Result() complete and both sessions closed.
    void Start();
    bool Running() const { return FStep != Step::Idle; }
    const TPairCheckResult& Result() const { return FResult; }
    // The side's login as PairLoginId names it.
    QString LoginId(int side) const;
    // Where the result goes at the end: the working way's passive login for the pair, or the
    // pair forgotten when no way works (not kept by the check).
    void SetPairMemory(TPairMemory* memory) { FMemory = memory; }

    // A probe's data connection that has not ended this long is taken as refused, and an ABOR
    // unanswered this long drops its session; the sessions' own reply time-out. Tests shorten
    // them.
    void SetProbeWaitMs(int ms) { FProbeWaitMs = ms; }
    void SetReplyTimeoutMs(int ms) { FReplyTimeoutMs = ms; }

    std::function<void(QObject* Sender)> OnDone;
    // Each line a check session sends (`sent`) or receives, and its notes, for the pane's log
    // (side 0 or 1).
    std::function<void(int side, bool sent, const QString& line)> OnLogLine;

private:
    enum class Step { Idle, Login, Link, Pasv, Port, Transfer, Abort, Cleanup };

    TFtp& Ftp(int side) { return *FFtp[side]; }
    int Passive() const { return FProbe.PassiveSide; }
    int Active() const { return 1 - FProbe.PassiveSide; }
    void Bind(int side);
    // sessions: logged in when wanted, dropped after each probe
    bool EnsureLoggedIn();
    void LoggedIn(int side);
    void SessionEnded(int side);
    void DropSessions();
    // the probes in order, each in fresh sessions
    void PlanProbes();
    void PostNext();
    void Next();
    void StartProbe();
    void Await(int side, const QString& command);
    void SetUpLink();
    void LinkAnswered(int side, bool accepted);
    void SendPassive();
    void PassiveAnswered(int side, const QString& pasvdata);
    void PortAnswered(int side);
    void StartData();
    void DataEnded(int side, bool ok);
    void ProbeBoundExpired();
    void ConcludeProbe();
    void FailProbe(int side, const QString& what, const QString& reply);
    void EndProbe();
    // the probe file deleted, the result remembered
    void Cleanup();
    void Ready(int side);
    void Finish();
    void Remember();

    TPairCheckSite FSite[2];
    bool FFixPrivate = true;
    TPairMemory* FMemory = nullptr;
    std::unique_ptr<TFtp> FFtp[2];
    Step FStep = Step::Idle;
    TPairCheckResult FResult;
    QList<TPairProbe> FPlan;
    bool FPlanned = false;
    qsizetype FPlanIndex = 0;
    TPairProbe FProbe; // the probe under way
    bool FCleaning = false;
    bool FDropPending = false;      // the sessions are dropped before the next step
    bool FWanted[2] = {true, true}; // the sessions the step needs
    bool FLoggedIn[2] = {false, false};
    bool FEverLoggedIn[2] = {false, false};
    QString FServerText[2]; // greeting and FEAT: what names the program
    // A side's reply owed to the step under way, and the command that owes it; how its data
    // command ended.
    bool FOwed[2] = {false, false};
    QString FAwaited[2];
    bool FDataOk[2] = {false, false};
    bool FSilent[2] = {false, false}; // still waiting when the probe's bound ran out
    QString FDataReply[2];
    QString FReplyBeforeData[2]; // each side's last reply when the data commands went out
    int FSscnTried = 0;          // servers that refused "SSCN ON" this probe
    int FLinkRefusal = -1;       // the first server that refused "PROT C" this probe
    QString FLinkReply;
    bool FStorSent[2] = {false, false};    // a probe STOR went there: the file may be there
    bool FStorStarted[2] = {false, false}; // the server took it (1xx or 2xx): the file is there
    bool FDeleteAsked[2] = {false, false};
    QTimer FBound;
    int FProbeWaitMs = 15000;
    int FReplyTimeoutMs = 30000;
};
