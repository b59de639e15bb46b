/*
 * Turns endpoints and queued sites into complete logins and remembers them for the run, so that a
 * password is settled once per login. Resolve sends stored sites to StoredLogin, which fills
 * FStored, and handles typed logins itself, filling FTyped. The function from Resolver reads both
 * tables; a typed login must have gone through Resolve before it can be found there.
 */
#include "app/cli_logins.h"

#include "sites/settings.h"
#include "sites/site_profile.h"

namespace {

// A fingerprint already in the profile wins over the one from the command line, and a login
// without TLS takes none.
void TakeFingerprint(TConnectionProfile& profile, const QString& fingerprint) {
    if (profile.TlsMode != tmNone && profile.Fingerprint.isEmpty())
        profile.Fingerprint = fingerprint;
}

// Leaves the password out: the newly typed profile has none yet when it is compared with the
// remembered one.
bool SameLogin(const TConnectionProfile& a, const TConnectionProfile& b) {
    return a.Host == b.Host && a.Port == b.Port && a.User == b.User && a.TlsMode == b.TlsMode &&
           a.Fingerprint == b.Fingerprint;
}

} // namespace

TCliLogins::TCliLogins(TSettingsFiles& files, TPasswordSources passwords)
    : FFiles(files), FPasswords(std::move(passwords)) {}

std::optional<TQueueSiteLogin> TCliLogins::StoredLogin(const QString& name,
                                                       const QString& fingerprint, QString& error) {
    // The first successful call decides: a different fingerprint passed later for the same name
    // has no effect.
    const auto known = FStored.constFind(name);
    if (known != FStored.constEnd())
        return *known;
    if (!FFiles.ReadSiteList().contains(name)) {
        error = QStringLiteral("no stored site is named '%1'").arg(name);
        return std::nullopt;
    }
    const Site site = FFiles.ReadSite(name);
    TQueueSiteLogin login;
    login.Profile = SiteConnectionProfile(site, FFiles.CurrentSettings());
    if (login.Profile.Host.isEmpty()) {
        error = QStringLiteral("the site '%1' has no usable address").arg(name);
        return std::nullopt;
    }
    // A site stored with a user and no password logs in with an empty one in the window too.
    const std::optional<QString> password =
        ChoosePassword(login.Profile.Password, name, true, FPasswords);
    login.Profile.Password = password.value_or(QString());
    TakeFingerprint(login.Profile, fingerprint);
    login.PassiveElsewhereAllowed = site.PasvOtherHosts;
    // Only successes are remembered, so a site that failed is read again at the next request.
    FStored.insert(name, login);
    return login;
}

std::optional<TQueueSiteLogin> TCliLogins::Resolve(const TCliEndpoint& endpoint,
                                                   const QString& fingerprint, QString& error) {
    if (endpoint.Site.Stored)
        return StoredLogin(endpoint.Site.Name, fingerprint, error);
    TQueueSiteLogin login;
    login.Profile = endpoint.Typed;
    // Must come before the comparison below, as the remembered profile already has its fingerprint
    // and would otherwise look different.
    TakeFingerprint(login.Profile, fingerprint);
    const auto known = FTyped.constFind(endpoint.Site.Name);
    if (known != FTyped.constEnd()) {
        if (!SameLogin(known->Profile, login.Profile)) {
            error =
                QStringLiteral("'%1' is given twice with other settings").arg(endpoint.Site.Name);
            return std::nullopt;
        }
        // Two endpoints on the same typed login share this entry, so the password is not asked for
        // twice.
        return *known;
    }
    const bool anonymous = login.Profile.User == QLatin1String("anonymous");
    const std::optional<QString> password = ChoosePassword(
        anonymous ? DefaultAnonymousPassword() : QString(), endpoint.Site.Name, false, FPasswords);
    // Unlike a stored site, which falls back to an empty password, a typed login without one is an
    // error.
    if (!password) {
        error = QStringLiteral("no password for %1: set %2 or run on a terminal")
                    .arg(endpoint.Site.Name, QLatin1String(kPasswordVariable));
        return std::nullopt;
    }
    login.Profile.Password = *password;
    FTyped.insert(endpoint.Site.Name, login);
    return login;
}

TQueueSiteResolver TCliLogins::Resolver(const QString& fingerprint) {
    // Captures `this`, so the TCliLogins object must outlive the function returned; the
    // fingerprint is copied.
    return [this, fingerprint](const TQueueSite& site) -> std::optional<TQueueSiteLogin> {
        if (!site.Stored) {
            const auto known = FTyped.constFind(site.Name);
            if (known == FTyped.constEnd())
                return std::nullopt;
            return *known;
        }
        // The reason stays here: the caller learns only that there is no login.
        QString error;
        return StoredLogin(site.Name, fingerprint, error);
    };
}
