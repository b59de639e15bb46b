/*
 * Gives a pane's session a queue name and later turns that name back into the login a queued item
 * needs. Key reduces a name to one string, and both the remembered profiles in FHeld and the
 * panes' sessions are matched by it. A typed login has no stored record to fall back on, so
 * Remember has to run while its pane is logged in, or Resolve finds nothing once that pane is
 * gone.
 */
#include "mainwindow/queue_sites.h"

#include "sites/hostport.h"
#include "sites/settings.h"

QString TypedLoginName(const TConnectionProfile& profile) {
    return profile.User + QLatin1Char('@') + HostPortText(profile.Host, profile.Port);
}

TConnectionProfile SiteProfile(const Site& site, bool activeListingsByDefault) {
    TConnectionProfile profile;
    // "[::1]:2121" stored as the address brings its own port, as the connect dialog reads it.
    const THostPortText address = SplitHostPort(site.IP);
    profile.Host = address.Host;
    profile.Port = quint16(site.Port);
    if (address.HasPort)
        profile.Port = quint16(address.Port.toUShort());
    // An empty user alone decides this: a password stored beside it is ignored.
    const bool anonymous = site.User.isEmpty();
    profile.User = anonymous ? QStringLiteral("anonymous") : site.User;
    profile.Password = anonymous ? DefaultAnonymousPassword() : site.Pass;
    profile.TlsMode = site.Tls;
    profile.Fingerprint = site.TlsFingerprint;
    profile.ClearRelayAllowed = site.TlsClearRelay;
    profile.ActiveListings = site.Listings == TListingMode::Default
                                 ? activeListingsByDefault
                                 : site.Listings == TListingMode::Active;
    profile.NameEncoding = NameEncodingFromKey(site.Encoding);
    profile.UtcOffsetMinutes = site.UtcOffsetMinutes;
    return profile;
}

namespace {

// The path itself, something under it, or a folder above it.
bool PathsMeet(const QString& a, const QString& b) {
    // The character after the shared prefix must be a slash, so "/a/b" covers "/a/b/c" but not
    // "/a/bc". An outer path such as "/" already ends in one. The size checks below keep
    // inner.at() in range.
    const auto under = [](const QString& inner, const QString& outer) {
        return inner.startsWith(outer) &&
               (outer.endsWith(QLatin1Char('/')) || inner.at(outer.size()) == QLatin1Char('/'));
    };
    return a == b || (a.size() > b.size() && under(a, b)) || (b.size() > a.size() && under(b, a));
}

} // namespace

QString QueueItemInUseText(const QString& action, const QString& path, const TQueueSite& site,
                           const TQueueItem& item) {
    // "Written" is the fallback and is not checked, so the item must be one that really uses the
    // path. When both ends of the item meet it, "read" wins.
    const bool reads = item.Source == site && PathsMeet(path, item.SourcePath);
    // One arg() call fills all the places at once, so a "%4" inside a file name is not expanded.
    return QStringLiteral("Not %1: %2 is %3 by the queued item %4:%5 → %6:%7 (%8). Pause or "
                          "remove that item first.")
        .arg(action, path, reads ? QStringLiteral("read") : QStringLiteral("written"),
             item.Source.Name, item.SourcePath, item.Target.Name, item.TargetPath,
             QueueStateName(item.State));
}

TQueueSite TQueueSites::SiteOf(const QString& siteName, const TConnectionProfile& profile) {
    if (!siteName.isEmpty())
        return {true, siteName};
    return {false, TypedLoginName(profile)};
}

QString TQueueSites::Key(const TQueueSite& site) {
    // Stored sites are sections, matched in any letter case; a typed login as written.
    return site.Stored ? QStringLiteral("s:") + QString::fromUtf8(IniNameKey(site.Name))
                       : QStringLiteral("t:") + site.Name;
}

void TQueueSites::Remember(const TQueueSite& site, const TConnectionProfile& profile) {
    // A later login under the same key replaces the earlier profile, so a changed password takes
    // effect.
    FHeld.insert(Key(site), profile);
}

int TQueueSites::MaxLogins(const TQueueSite& site) const {
    return site.Stored ? FFiles.ReadSite(site.Name).MaxLogins : kDefaultMaxLogins;
}

std::optional<TQueueSiteLogin> TQueueSites::Resolve(const TQueueSite& site) const {
    TQueueSiteLogin login;
    std::optional<TConnectionProfile> profile;
    const QString key = Key(site);
    // Calling an unset std::function would throw, hence the empty list.
    for (const TPaneLogin& pane : PaneLogins ? PaneLogins() : QList<TPaneLogin>()) {
        if (Key(pane.Site) != key)
            continue;
        ++login.PaneSessions;
        // With several panes on the site, the last one's profile is used.
        profile = pane.Profile;
    }
    if (!profile && FHeld.contains(key))
        profile = FHeld.value(key);
    if (site.Stored) {
        // Read even when a pane gave the profile, since the limits come only from the record; a
        // typed login keeps the struct's defaults.
        const Site record = FFiles.ReadSite(site.Name);
        if (!profile && record.IP.trimmed().isEmpty())
            return std::nullopt;
        if (!profile)
            profile = SiteProfile(record, FFiles.CurrentSettings().ActiveListings);
        login.MaxLogins = record.MaxLogins;
        login.PassiveElsewhereAllowed = record.PasvOtherHosts;
    }
    if (!profile)
        return std::nullopt;
    login.Profile = *profile;
    return login;
}
