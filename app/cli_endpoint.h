#pragma once
// One side of a command-line copy: "Site Name:/path" for a stored site, or a typed login as a
// URL, ftp://user@host:port/path (plain), ftps://... (explicit TLS) or ftps-implicit://...
// (implicit TLS). A URL never carries a password.

#include "engine/ftp_profile.h"
#include "transfers/queue_store.h"

#include <QString>
#include <QStringList>

#include <optional>

struct TCliEndpoint {
    TQueueSite Site; // a stored site by its name, or a typed login as "user@host:port"
    QString Path;    // absolute, as given ("/pub/a", "/in/")
    // A typed login's profile: host, port, user and TLS mode; the password is filled later.
    // Empty for a stored site, whose profile comes from its record.
    TConnectionProfile Typed;
};

// The endpoint the text names, or nothing with `error` saying why. A stored site is matched by
// its whole name before the ":" that starts the path (a name may hold ":" itself); a name that
// is no stored site is an error, as is a path that does not start with "/" or a URL with a
// password, no host, a port that is no number from 1 to 65535 or another scheme.
std::optional<TCliEndpoint> ParseEndpoint(const QString& text, const QStringList& storedNames,
                                          QString& error);

// The whole target path of a copy of `source` to `target`: a target ending in "/" is the folder
// the source goes into under its own name ("/pub/a.bin" to "/in/" is "/in/a.bin"); any other
// target is the path itself. A source's trailing "/" is not part of its name.
QString TargetPathFor(const QString& source, const QString& target);

// How an endpoint is written in the queue, the log and the events: "Site Name:/path".
QString EndpointText(const TQueueSite& site, const QString& path);
