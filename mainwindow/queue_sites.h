#pragma once
// The window's side of the queue's sites: what a pane's session is called in the queue (its
// stored site, or its typed login as "user@host:port"), and the whole login of an item's site
// when the runner asks for it. Passwords stay in memory: a typed login is known only from a
// pane that logged in with it during this run.

#include "engine/ftp_profile.h"
#include "mainwindow/queue_runner.h"

#include <QHash>
#include <QList>

#include <functional>
#include <optional>

class TSettingsFiles;
struct Site;

// "bob@ftp.example.com:21", "anonymous@[::1]:2121": the name of a typed login.
QString TypedLoginName(const TConnectionProfile& profile);
// A stored site's login as its record gives it: an anonymous site logs in as "anonymous" with
// the usual e-mail shaped password; the listing choice is the site's, else the preference.
TConnectionProfile SiteProfile(const Site& site, bool activeListingsByDefault);

// One pane logged in now: the queue's name for its site and the profile it logged in with.
struct TPaneLogin {
    TQueueSite Site;
    TConnectionProfile Profile;
};

// Why a delete, rename or move (`action`: "deleted", "renamed", "moved") of `path` on `site` is
// refused: the queued item that reads or writes it, named by its route and state.
QString QueueItemInUseText(const QString& action, const QString& path, const TQueueSite& site,
                           const TQueueItem& item);

class TQueueSites {
public:
    explicit TQueueSites(TSettingsFiles& files) : FFiles(files) {}

    // The queue's name for a session logged in from the stored site `siteName` (empty: typed)
    // with `profile`.
    static TQueueSite SiteOf(const QString& siteName, const TConnectionProfile& profile);
    // Keeps the profile a pane logged in with, for items of that site while the program runs.
    void Remember(const TQueueSite& site, const TConnectionProfile& profile);

    // The panes logged in now; the window sets it.
    std::function<QList<TPaneLogin>()> PaneLogins;

    // The login of `site`: the profile of a pane logged in to it now, else the one a pane
    // logged in with earlier in this run, else (a stored site) its record. Nothing for a typed
    // login no pane used in this run, or a stored site that no longer has an address.
    std::optional<TQueueSiteLogin> Resolve(const TQueueSite& site) const;
    // The site's "Maximum logins" (a typed login: the default).
    int MaxLogins(const TQueueSite& site) const;

private:
    static QString Key(const TQueueSite& site);
    TSettingsFiles& FFiles;
    QHash<QString, TConnectionProfile> FHeld;
};
