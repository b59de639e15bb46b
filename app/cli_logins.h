#pragma once
// The logins of a command-line run: each endpoint's and each queued site's whole connection
// profile, with its password from the stored site, the environment or the terminal, and the
// certificates --accept-fingerprint names. It is the queue runner's site resolver for the run.

#include "app/cli_endpoint.h"
#include "app/cli_password.h"
#include "mainwindow/queue_runner.h"

#include <QHash>

#include <optional>

class TSettingsFiles;

class TCliLogins {
public:
    TCliLogins(TSettingsFiles& files, TPasswordSources passwords);

    // The login of an endpoint; nothing with `error` saying why (a stored site without an
    // address, a typed login with no password to be had, the same typed login twice with other
    // settings). `fingerprint` (engine form, may be empty) is taken for a TLS login that has
    // no certificate stored.
    std::optional<TQueueSiteLogin> Resolve(const TCliEndpoint& endpoint, const QString& fingerprint,
                                           QString& error);
    // The resolver the queue runner asks: the logins resolved so far, and stored sites read
    // as they are first asked for (with `fingerprint` for a TLS one without a stored one). A
    // typed login not given in this run is not known: its password went with its run.
    TQueueSiteResolver Resolver(const QString& fingerprint);

private:
    std::optional<TQueueSiteLogin> StoredLogin(const QString& name, const QString& fingerprint,
                                               QString& error);

    TSettingsFiles& FFiles;
    TPasswordSources FPasswords;
    QHash<QString, TQueueSiteLogin> FTyped;
    QHash<QString, TQueueSiteLogin> FStored;
};
