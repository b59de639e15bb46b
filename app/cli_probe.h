#pragma once
// TLoginProbe: one login from a whole connection profile, before a command-line copy queues
// anything, so that a site that cannot be reached or refuses the login ends the command with
// its own exit code and the server's reply; on the source it also tells a folder from a file
// (CWD to the path). The session is ended again before the copy's own logins are made.

#include "engine/ftp.h"
#include "engine/ftp_profile.h"

#include <QEventLoop>
#include <QString>

#include <optional>

struct TProbeResult {
    bool LoggedIn = false;
    QString Why;                  // the server's reply or the engine's reason when not
    std::optional<bool> IsFolder; // when a path was given: CWD to it worked
    qint64 Size = -1;             // a path that is no folder: its SIZE, -1 when refused
};

class TLoginProbe {
public:
    // `replyTimeoutMs` > 0 shortens the engine's wait for each reply.
    explicit TLoginProbe(int replyTimeoutMs = 0);
    // Logs in, looks at `path` when it is not empty, logs out; runs the event loop meanwhile.
    TProbeResult Run(const TConnectionProfile& profile, const QString& path);

private:
    void LoggedIn();
    void DirectoryChanged();
    void SizeKnown(qint64 size);
    void Ended(const QString& why);
    QString FailureText(const std::optional<QString>& errorText) const;

    TFtp FFtp;
    QEventLoop FLoop;
    QString FPath;
    QString FLastReply;
    QString FLastNote;
    TProbeResult FResult;
    bool FDone = false;
};
