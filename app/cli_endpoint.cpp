/*
 * Reads one SRC, DST or SITE word into a TCliEndpoint and works out the paths and texts built from
 * it. ParseEndpoint tries the URL schemes first and hands a match to ParseUrl; any other text is
 * matched against the stored site names. Failures come back as nullopt with `error` filled, and no
 * server is contacted.
 */
#include "app/cli_endpoint.h"

#include "sites/hostport.h"

#include <QUrl>

namespace {

struct TScheme {
    const char* Name;
    TFtpTlsMode Mode;
    quint16 DefaultPort;
};

const TScheme kSchemes[] = {
    {"ftp", tmNone, 21},
    {"ftps", tmExplicit, 21},
    {"ftps-implicit", tmImplicit, 990},
};

// "ftp://user:@host" has an empty password, which QUrl does not tell from none.
bool HasPasswordField(const QString& text) {
    const QString authority = text.section(QLatin1String("://"), 1).section(u'/', 0, 0);
    const qsizetype at = authority.lastIndexOf(u'@');
    return at >= 0 && authority.left(at).contains(u':');
}

std::optional<TCliEndpoint> ParseUrl(const QString& text, const TScheme& scheme, QString& error) {
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        error = QStringLiteral("'%1' is no valid address: %2").arg(text, url.errorString());
        return std::nullopt;
    }
    if (!url.password().isEmpty() || HasPasswordField(text)) {
        error = QStringLiteral("a password does not go on the command line: set "
                               "ORVAFXP_PASSWORD or type it when asked");
        return std::nullopt;
    }
    if (url.host().isEmpty()) {
        error = QStringLiteral("'%1' names no host").arg(text);
        return std::nullopt;
    }
    // The scheme's port stands in only when the URL names none. An explicit 0 is refused here, and
    // the range check keeps the cast to quint16 from losing anything.
    const int port = url.port(scheme.DefaultPort);
    if (port < 1 || port > 65535) {
        error = QStringLiteral("'%1' has no usable port").arg(text);
        return std::nullopt;
    }
    TCliEndpoint endpoint;
    TConnectionProfile& profile = endpoint.Typed;
    profile.Host = url.host();
    profile.Port = quint16(port);
    // Percent escapes are decoded, so "%40" in a user name becomes "@"; the path below is treated
    // the same way.
    profile.User = url.userName(QUrl::FullyDecoded);
    if (profile.User.isEmpty())
        profile.User = QStringLiteral("anonymous");
    profile.TlsMode = scheme.Mode;
    endpoint.Path = url.path(QUrl::FullyDecoded);
    if (endpoint.Path.isEmpty())
        endpoint.Path = QStringLiteral("/");
    endpoint.Site.Stored = false;
    // TCliLogins keys typed logins by this name. TLS mode and path are not part of it, so two URLs
    // that differ only there share a name.
    endpoint.Site.Name = profile.User + u'@' + HostPortText(profile.Host, profile.Port);
    return endpoint;
}

} // namespace

std::optional<TCliEndpoint> ParseEndpoint(const QString& text, const QStringList& storedNames,
                                          QString& error) {
    for (const TScheme& scheme : kSchemes) {
        const QString prefix = QLatin1String(scheme.Name) + QLatin1String("://");
        if (text.startsWith(prefix, Qt::CaseInsensitive))
            return ParseUrl(text, scheme, error);
    }
    if (text.contains(QLatin1String("://"))) {
        error = QStringLiteral("'%1': only ftp://, ftps:// and ftps-implicit:// addresses are "
                               "known")
                    .arg(text);
        return std::nullopt;
    }
    // The longest stored name that the text starts with, followed by ":".
    qsizetype best = -1;
    // With sites "A" and "A:B", the text "A:B:/x" matches both; the longer wins with best = 3, and
    // the path starts at index 4 as "/x". The size test comes first so that at() stays inside the
    // text.
    for (const QString& name : storedNames)
        if (name.size() > best && text.size() > name.size() && text.startsWith(name) &&
            text.at(name.size()) == u':')
            best = name.size();
    if (best < 0) {
        const QString name = text.section(u':', 0, 0);
        error = text.contains(u':')
                    ? QStringLiteral("no stored site is named '%1'").arg(name)
                    : QStringLiteral("'%1' is neither 'Site Name:/path' nor an ftp:// address")
                          .arg(text);
        return std::nullopt;
    }
    TCliEndpoint endpoint;
    endpoint.Site.Stored = true;
    endpoint.Site.Name = text.left(best);
    endpoint.Path = text.mid(best + 1);
    // Refuses an empty path too, as in "Site:".
    if (!endpoint.Path.startsWith(u'/')) {
        error = QStringLiteral("the path in '%1' must start with '/'").arg(text);
        return std::nullopt;
    }
    return endpoint;
}

QString TargetPathFor(const QString& source, const QString& target) {
    if (!target.endsWith(u'/'))
        return target;
    // Empty sections are skipped, so "/pub/dir/" still yields "dir", and a target of "/in/"
    // becomes "/in/dir". Only a source of nothing but slashes yields no name: with "/in/" the
    // result is then "/in", while "/" stays "/".
    const QString name = source.section(u'/', -1, -1, QString::SectionSkipEmpty);
    if (!name.isEmpty())
        return target + name;
    // The source is the root: its entries go into the target folder itself.
    return target.size() > 1 ? target.chopped(1) : target;
}

QString EndpointText(const TQueueSite& site, const QString& path) {
    return site.Name + u':' + path;
}
