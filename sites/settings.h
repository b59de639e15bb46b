#pragma once
// The settings files: one INI class over SimpleIni, the Settings and Site records, the numbered
// lists, the stored password form and where the files live.

#include "engine/ftp_tls.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "sites/transfer_options.h"

#include <memory>
#include <stdexcept>

// A write the system refused (folder missing or read-only, target is a folder, disk full, ...).
// Callers show Message() in a message box.
class EIniWriteError : public std::runtime_error {
public:
    explicit EIniWriteError(const QString& path);
    // "Unable to write to <path>", with the path as the file was opened.
    QString Message() const;
    QString Path() const;

private:
    QString FPath;
};

// The form in which section and key names are matched: line breaks as blanks, blanks around
// cut, ASCII letters in lower case. Two names with one key name one section.
QByteArray IniNameKey(const QString& name);

// A read returns at most this many characters of a stored value; the rest is cut.
inline constexpr int kIniMaxValueLength = 1023;

// The text layer of every settings file. Values are UTF-8 in the file; bytes that are not
// UTF-8 (a sibling's ANSI text, scrambled passwords) survive a read and a write unchanged:
// each such byte reads as the lone surrogate U+DC00 + byte and is written back as that byte.
// IniTextToBytes(IniTextFromBytes(b)) == b for every byte string b.
QByteArray IniTextToBytes(const QString& text);
QString IniTextFromBytes(const QByteArray& bytes);

// One settings file. Reads see the file as it is on disk now (it is parsed again when it changed
// since the last look, also by another program); every write is on disk when the call returns.
// A save writes the temporary file ".<name>.XXXXXX" beside the target, syncs it and renames it
// over the target, so the target is always either the old or the new file (a crash may leave
// the temporary file behind, never a cut target). A new file gets mode 0600, an existing one
// keeps its mode and owner; a symbolic link is written through. Section and key names match in
// any ASCII letter case; blanks around names and values are dropped, as the format cannot hold
// them, and line breaks in names and values become spaces. A section name cannot hold "]": the
// format has no escape for it.
class TIniFile {
public:
    // A missing or unreadable file reads as empty; nothing is created until the first write.
    explicit TIniFile(const QString& path);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString Path() const;

    // The stored text, cut to kIniMaxValueLength characters; def when the key is missing or empty.
    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    // Decimal with an optional sign, or "0x"/"0X" and hex digits (a 32-bit pattern: 0xFFFFFFFF
    // reads -1); def when missing, empty, malformed or out of range.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // ReadInteger with def as 1 or 0; true when not 0.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    // Each write throws EIniWriteError when the file cannot be replaced; the file and what this
    // object reads then stay as they were. A write that leaves the text as it is touches nothing.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value); // decimal
    void WriteBool(const QString& section, const QString& key, bool value);   // "1" or "0"
    void EraseSection(const QString& section);
    // Removes one key; nothing when it is not there.
    void EraseKey(const QString& section, const QString& key);
    // Whether the file holds a section of that name (in any letter case), keys or not.
    bool HasSection(const QString& section) const;

private:
    friend class TIniBatch;
    struct TState;
    void Commit();
    void BeginBatch();
    void EndBatch(bool save);
    std::unique_ptr<TState> d;
};

// Groups the writes to one file into one save. Inside the scope every write changes what the
// object reads at once, but the file is left alone (and not read again) until Commit() saves
// it, once. A refused Commit() throws EIniWriteError and leaves the file, and what the object
// reads, as they were before the scope; so does a scope left without Commit() (an exception on
// the way). A scope opened inside another one on the same file joins it: only the outermost
// one saves or drops.
class TIniBatch {
public:
    explicit TIniBatch(TIniFile& ini);
    ~TIniBatch();
    TIniBatch(const TIniBatch&) = delete;
    TIniBatch& operator=(const TIniBatch&) = delete;
    void Commit();

private:
    TIniFile& FIni;
    bool FDone = false;
};

// Test seam: called during a save once half of the temporary file is written, with that file's
// path. Tests kill the process there to prove the target never holds a partial file.
using TIniSaveProbe = void (*)(const QString& tempPath);
void SetIniSaveProbe(TIniSaveProbe probe);

// How long a save waits for another program's save to the same folder (10 s; a negative value
// puts that back). Tests shorten it.
void SetIniLockWait(int ms);

// prefix1, prefix2, ... up to the first key that is missing or empty.
QStringList ReadNumberedList(const TIniFile& ini, const QString& section, const QString& prefix);

inline constexpr int kDefaultKeepAliveSeconds = 60;
inline constexpr int kMaxKeepAliveSeconds = 24 * 60 * 60;

struct Settings {
    int DuplicateMode = 0; // 0 Rename, 1 Overwrite, 2 Skip
    int DefaultMode = 2;   // 0 Auto, 1 ASCII, 2 Binary
    bool ConfirmDelete = true;
    bool UseList = false; // the site list lives in the sibling's file
    bool ClearWindow = true;
    bool Tag = true;
    QString TagName;
    QStringList AsciiExtensions; // entries as typed, ".txt"
    QStringList SkipExtensions;
    TTransferOptions Transfer; // the site-to-site copy's own keys
    // Listings over PORT unless a site says otherwise ("ActiveListings=1"; passive when
    // missing, as a client behind NAT needs).
    bool ActiveListings = false;
    // "KeepAlive": a NOOP on an idle pane session this often, in seconds; 0 sends none.
    int KeepAliveSeconds = kDefaultKeepAliveSeconds;
    // Site passwords in the desktop's keyring instead of the file ("KeyringPasswords").
    bool KeyringPasswords = false;
};

inline constexpr int kDefaultMaxLogins = 3;
inline constexpr int kMaxMaxLogins = 64;

// How a site's listings get their data connection.
enum class TListingMode : quint8 { Default, Passive, Active };

struct Site {
    QString Name; // list value and section name
    QString IP;
    int Port = 21;
    QString User;
    QString Pass; // plain in memory
    QString RemoteDir;
    // TLS, in keys of our own ("TlsMode", "TlsRelayFallback", "TlsFingerprint") that older
    // files and the sibling client's lack: a site without them is plain FTP.
    TFtpTlsMode Tls = tmNone;
    // A site-to-site copy whose data link cannot be protected goes over clear data ("PROT C")
    // when set; it is refused otherwise.
    bool TlsClearRelay = false;
    // SHA-256 fingerprint of a certificate the user accepted for good.
    QString TlsFingerprint;
    // Keys of our own as well, written only when set: "Listings" ("passive", "active"; missing:
    // the preference), "Encoding" (a key of NameEncodingKey; missing: Auto) and "UtcOffset"
    // (minutes the site's LIST dates are off UTC).
    TListingMode Listings = TListingMode::Default;
    QString Encoding;
    int UtcOffsetMinutes = 0;
    // Key "PasvOtherHosts": a distributed server whose passive replies may name other public
    // hosts than itself; off, a site-to-site copy refuses such an address.
    bool PasvOtherHosts = false;
    // Key "MaxLogins": the logins the server takes from us at once, the pane's own session
    // counted; the queue opens no more. Written only when not the default.
    int MaxLogins = kDefaultMaxLogins;
    QString PortText; // Port as stored, "21" when missing (ReadSite fills it; writes ignore it)
};

// Whether a site's listings go over PORT: its own choice, else the preference.
bool SiteListsActive(const Site& site, const Settings& settings);

// How WriteSite stores a site. The defaults are the Site Manager's Save.
struct TSiteWriteOptions {
    bool EraseFirst = true;  // replace the section; false writes into what is there (Add Site)
    bool PortAlways = false; // write Port also when it is 21 (Add Site; a port typed as "021")
};

extern const char* const kSetupSection;        // "_Setup_"
extern const char* const kSiteListSection;     // "_Servers_" in orvafxp.ini
extern const char* const kSiblingListSection;  // "Servers" in orvaftp.ini
extern const char* const kSettingsFileName;    // "orvafxp.ini"
extern const char* const kSiblingSiteListFile; // "orvaftp.ini"

// Stored password form: the marker, then per unit one scrambled character and one random filler
// from "2" to "c". A unit is a byte of the password's UTF-8; a byte whose scrambled form would be
// a control character, DEL, "=", ";" or "[" (only bytes of characters beyond ASCII can) and a
// DEL byte are stored as three units, DEL and two hex digits. Scrambling adds kScrambleOffset,
// which lifts every ASCII unit to 128..255, so no unit ever becomes a line break, NUL or INI
// punctuation. An ASCII password of n characters is stored as 2n + 1 characters. This hides a
// password from a glance, nothing more: the file's owner-only mode is what protects it.
inline constexpr char16_t kScrambleMarker = 127;
inline constexpr unsigned char kScrambleOffset = 0x80;
QString ScramblePassword(const QString& plain);
// A value without the marker comes back unchanged. Units that decode to bytes that are not UTF-8
// (a password scrambled from ANSI text) are read as Latin-1.
QString UnscramblePassword(const QString& stored);

// Whether `name` names one of the sections the two files keep for themselves (_Setup_, _Servers_,
// the sibling's Servers), in any letter case and with blanks around: a site of that name would
// write over the preferences or the list.
bool IsOwnSectionName(const QString& name);

// Why the site list cannot hold `name` as a site's name, in the user's terms; empty when it
// can. An empty (or blank) name would end the list, a section name cannot hold "]", and the
// files' own sections are no sites.
QString SiteNameProblem(const QString& name);
// SiteNameProblem, and beyond it a section that `store` holds for something other than a site:
// one that no entry of the list names (listedKeys: IniNameKey of each listed name).
QString SiteSectionProblem(const TIniFile& store, const QSet<QByteArray>& listedKeys,
                           const QString& name);

// The password anonymous logins send: e-mail shaped, as servers expect, but naming nobody.
QString DefaultAnonymousPassword();

// Where the files live; tests pass their own paths instead. Both need the application object.
// orvafxp.ini beside the executable when it is there (also when it cannot be written; writes
// then fail with EIniWriteError) or when the folder can be written; otherwise in the user's
// configuration folder (a system-wide install).
QString DefaultSettingsPath();
// orvaftp.ini in the user's configuration folder.
QString DefaultSiteListPath();
// The user's configuration folder (XDG_CONFIG_HOME, else ~/.config), created when missing.
QString UserConfigFolder();
// The choice behind DefaultSettingsPath for a given executable folder and configuration folder.
QString SettingsPathFor(const QString& executableFolder, const QString& configFolder);

class TPasswordVault;

// The open files and shared site state the main window owns.
class TSettingsFiles {
public:
    // Opens the settings file and loads CurrentSettings (which may open the site list file).
    TSettingsFiles(const QString& settingsPath, const QString& siteListPath);
    ~TSettingsFiles();

    TIniFile& SettingsFile();
    TIniFile* SiteListFile(); // nullptr unless UseList
    Settings& CurrentSettings();

    // Fills CurrentSettings from _Setup_; opens the site list file when UseList is on and closes
    // it when off. SiteCount is left alone.
    void LoadSettings();
    // Preferences OK: erases _Setup_, writes the preference keys and the extension lists (empty
    // entries left out, numbering kept without gaps) in one save, LoadSettings, then recounts
    // SiteCount in the store now active. Throws EIniWriteError; the file, CurrentSettings and
    // the open files then stay as they were.
    void SaveSettings(const Settings& settings);

    // The site list file while UseList is on, otherwise the settings file, with its list section.
    TIniFile& SiteStore();
    QString SiteListSection() const;

    int SiteCount() const;
    void SetSiteCount(int count);
    // The active list by the numbered-list rule; SiteCount becomes the number of names.
    QStringList ReadSiteList();
    // Why a site cannot be stored under `name` in the active store now (SiteSectionProblem
    // over the list as the file holds it); empty when it can.
    QString SiteNameProblemNow(const QString& name);
    // Writes s<SiteCount + 1> = name and raises SiteCount. An empty name is not written: it
    // would end the list and hide every entry after it. Outside a TSiteBatch the count is
    // taken from the file first, under its lock; inside one, from the batch's start.
    void AppendSite(const QString& name);
    // Takes one entry `name` off the list as the file holds it now (entries another program
    // added meanwhile stay), erases its section unless another entry still names it, and
    // rewrites the rest sorted without regard to case, in one save.
    void RemoveListedSite(const QString& name);
    // Erases the list section and writes the non-empty names as s1, s2, ... in one save;
    // SiteCount becomes their number.
    void RewriteSiteList(const QStringList& names);

    // The one reader of a site's section: Port reads 21 when missing or not a number (PortText
    // keeps the stored text); Pass unscrambled when it carries the marker, else as stored.
    Site ReadSite(const QString& name);
    // Site Manager Save: erases the section, writes IP, Port unless 21, and User, Pass (stored
    // form) and RemoteDir unless empty (an empty key reads as a missing one). An anonymous
    // site is passed with User and Pass empty. Nothing is written for an empty name.
    void WriteSite(const Site& site);
    void WriteSite(const Site& site, const TSiteWriteOptions& options);
    // Erases the site's section in the active store; the list is the caller's (RewriteSiteList).
    void EraseSite(const QString& name);
    // The keyring that holds site passwords while KeyringPasswords is on (nullptr: none); not
    // owned. While it is on, WriteSite puts a password there and stores no Pass key (the
    // scrambled key stays when the keyring refuses it), ReadSite takes it from there for a site
    // without one, and EraseSite removes it there too.
    void SetPasswordVault(TPasswordVault* vault) { FVault = vault; }
    TPasswordVault* PasswordVault() const { return FVault; }
    // The keyring's name for the password of the active store's site.
    QString VaultKey(const QString& siteName);

private:
    friend class TSiteBatch;
    bool VaultInUse();

    TPasswordVault* FVault = nullptr;
    QString FSiteListPath;
    int FSiteBatchDepth = 0;
    std::unique_ptr<TIniFile> FSettingsFile;
    std::unique_ptr<TIniFile> FSiteListFile;
    Settings FCurrent;
    int FSiteCount = 0;
};

// A batch (TIniBatch) on the active site store, under the store's lock: the outermost one
// recounts SiteCount from the file as it is at its start, and every one puts SiteCount back
// when it is dropped or its save refused, so the count keeps matching the file. Every write of
// the site list runs inside one, so two programs adding sites never take the same number.
class TSiteBatch {
public:
    explicit TSiteBatch(TSettingsFiles& files);
    ~TSiteBatch();
    TSiteBatch(const TSiteBatch&) = delete;
    TSiteBatch& operator=(const TSiteBatch&) = delete;
    // Throws EIniWriteError.
    void Commit();

private:
    TSettingsFiles& FFiles;
    TIniBatch FBatch;
    int FSiteCount;
    bool FDone = false;
};
