#pragma once
// TCliSession: one run of a subcommand: the open settings, the output in its two forms (text,
// or one JSON object per event) and the commands themselves, one member each.

#include "app/cli_events.h"
#include "app/cli_logins.h"
#include "app/cli_probe.h"
#include "app/cli_run.h"
#include "sites/transfer_options.h"

#include <QJsonObject>

#include <memory>
#include <optional>

class TPasswordVault;
class TSettingsFiles;
class TQueueModel;

class TCliSession {
public:
    TCliSession(const TCliArgs& args, const TCliContext& context);
    ~TCliSession();
    int Run();

private:
    int SitesList();
    int QueueList();
    int Copy();
    int QueueRun();
    int Mirror();
    int Check();
    // Logs in to one side (and looks at `path`), reporting a failure; for copy.
    TProbeResult Probe(const TQueueSite& site, const TConnectionProfile& profile,
                       const QString& path);
    // Both sides of mirror and check: each endpoint, its login, logged in once and its path a
    // folder; nothing with `exitCode` set (and said) when not.
    struct TEnds {
        TCliEndpoint Endpoint[2];
        TQueueSiteLogin Login[2];
    };
    std::optional<TEnds> LogInBoth(int& exitCode);
    // Opens the queue, lets `queue` add to it, and runs it until no item waits; the exit code.
    // `existing` replaces the preference for files already on the receiver in this run.
    int RunQueue(const std::function<void(TQueueModel&)>& queue, const TQueueSiteResolver& resolver,
                 std::optional<TExistingFiles> existing = std::nullopt);

    QString QueuePath() const;
    QString TransferLogPath() const;
    // An error that ends the command: on stderr, and as an "error" event with --json.
    int Fail(const QString& message, int exitCode);
    void Event(const QJsonObject& event);
    void Text(const QString& line);
    void Progress(const QString& line);
    void EndProgress();

    const TCliArgs& FArgs;
    const TCliContext& FContext;
    std::unique_ptr<TPasswordVault> FVault;
    std::unique_ptr<TSettingsFiles> FFiles;
    std::unique_ptr<TCliLogins> FLogins;
    bool FProgressShown = false;
};
