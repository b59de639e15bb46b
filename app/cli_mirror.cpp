// mirror and check: both log in to the two sides once first (a site that cannot be reached
// ends the command with its own exit code), then run the window's own units over sessions of
// their own: the mirror job (its copies then run through the queue as copy's do), the pair
// check.

#include "app/cli_session.h"
#include "mainwindow/mirror_job.h"
#include "mainwindow/mirror_queue.h"
#include "mainwindow/paircheck.h"
#include "sites/mirror_options.h"
#include "sites/settings.h"
#include "transfers/queue_model.h"

#include <QEventLoop>

namespace {

QString FolderPath(QString path) {
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

std::optional<TCliSession::TEnds> TCliSession::LogInBoth(int& exitCode) {
    const QStringList names = FFiles->ReadSiteList();
    QString error;
    TEnds ends;
    const QString fingerprints[2] = {FArgs.AcceptFingerprints.value(0),
                                     FArgs.AcceptFingerprints.size() == 2
                                         ? FArgs.AcceptFingerprints.at(1)
                                         : FArgs.AcceptFingerprints.value(0)};
    FLogins = std::make_unique<TCliLogins>(*FFiles, FContext.Passwords);
    for (int side = 0; side < 2; ++side) {
        std::optional<TCliEndpoint> endpoint = ParseEndpoint(FArgs.Words.at(side), names, error);
        if (!endpoint) {
            exitCode = Fail(error, kExitUsage);
            return std::nullopt;
        }
        endpoint->Path = FolderPath(endpoint->Path);
        std::optional<TQueueSiteLogin> login =
            FLogins->Resolve(*endpoint, fingerprints[side], error);
        if (!login) {
            exitCode = Fail(error, kExitUsage);
            return std::nullopt;
        }
        const TProbeResult probe = Probe(endpoint->Site, login->Profile, endpoint->Path);
        if (!probe.LoggedIn) {
            exitCode =
                Fail(QStringLiteral("cannot log in to %1: %2").arg(endpoint->Site.Name, probe.Why),
                     kExitNoConnection);
            return std::nullopt;
        }
        if (!probe.IsFolder.value_or(false)) {
            exitCode = Fail(
                QStringLiteral("%1 is no folder").arg(EndpointText(endpoint->Site, endpoint->Path)),
                kExitUsage);
            return std::nullopt;
        }
        ends.Endpoint[side] = *endpoint;
        ends.Login[side] = *login;
    }
    return ends;
}

int TCliSession::Mirror() {
    int exitCode = kExitUsage;
    const std::optional<TEnds> ends = LogInBoth(exitCode);
    if (!ends)
        return exitCode;
    const TCliEndpoint& source = ends->Endpoint[0];
    const TCliEndpoint& target = ends->Endpoint[1];
    // The pair's stored options (skip patterns, sizes only) as the window's mirror reads them;
    // the line decides deleting and "newer only".
    TMirrorOptions options =
        ReadMirrorOptions(FFiles->SettingsFile(), source.Site.Name, target.Site.Name);
    options.DeleteExtras = FArgs.Delete;
    options.NewerOnly = FArgs.Newer;

    TMirrorJob job({ends->Login[0].Profile, source.Path}, {ends->Login[1].Profile, target.Path});
    QEventLoop loop;
    bool planned = false;
    job.OnPlanned = [&](bool ok) {
        planned = ok;
        loop.quit();
    };
    job.Start(options);
    loop.exec();
    if (!planned) {
        job.Close();
        return Fail(QStringLiteral("the mirror could not be planned: %1").arg(job.Error()),
                    kExitSomeFailed);
    }
    const TMirrorPlan plan = job.Plan();
    if (FArgs.DryRun) {
        job.Close();
        for (const QString& line : MirrorPlanText(plan))
            Text(line);
        return kExitAllCopied;
    }
    // The folders first, so that every copy goes into a folder that is there.
    QStringList notDone;
    job.OnFoldersMade = [&] { loop.quit(); };
    if (job.MakeFolders()) {
        loop.exec();
        notDone << job.NotDone();
    }
    job.OnDeleted = [&] { loop.quit(); };
    if (job.RunDeletions()) {
        loop.exec();
        notDone << job.NotDone();
    }
    job.Close();
    for (const QString& path : notDone)
        FContext.Err(QStringLiteral("orvafxp: the mirror could not make or delete %1\n")
                         .arg(TreePath(target.Path, path))
                         .toUtf8());
    const TMirrorEnds queueEnds{source.Site, source.Path, target.Site, target.Path};
    // The plan decided which target files are replaced: the queue overwrites them whatever the
    // preference for existing files says (resuming a newer file would keep the old bytes).
    const int queued = RunQueue(
        [&](TQueueModel& model) {
            TQueueModelSink sink(model);
            QueueMirror(plan, queueEnds, sink);
        },
        FLogins->Resolver(FArgs.AcceptFingerprints.value(0)), TExistingFiles::Overwrite);
    return notDone.isEmpty() ? queued : std::max(queued, kExitSomeFailed);
}

int TCliSession::Check() {
    int exitCode = kExitUsage;
    const std::optional<TEnds> ends = LogInBoth(exitCode);
    if (!ends)
        return exitCode;
    TPairCheckSite sites[2];
    for (int side = 0; side < 2; ++side) {
        sites[side].Profile = ends->Login[side].Profile;
        sites[side].Folder = ends->Endpoint[side].Path;
        sites[side].Name = ends->Endpoint[side].Site.Name;
        sites[side].PassiveElsewhereAllowed = ends->Login[side].PassiveElsewhereAllowed;
    }
    TPairCheck check(sites[0], sites[1], FFiles->CurrentSettings().Transfer.FixPasvAddress);
    QEventLoop loop;
    check.OnDone = [&](QObject*) { loop.quit(); };
    check.Start();
    loop.exec();
    const TPairCheckResult& result = check.Result();
    Text(PairCheckReport(result));
    if (!result.NotProbed.isEmpty())
        return kExitNoConnection;
    return result.FirstWorking() ? kExitAllCopied : kExitSomeFailed;
}
