#include "sites/settings.h"

#include "sites/keyring.h"
#include "sites/wholefile.h"

#include <SimpleIni.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kSetupSection = "_Setup_";
const char* const kSiteListSection = "_Servers_";
const char* const kSiblingListSection = "Servers";
const char* const kSettingsFileName = "orvafxp.ini";
const char* const kSiblingSiteListFile = "orvaftp.ini";

EIniWriteError::EIniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()),
      FPath(path) {}

QString EIniWriteError::Message() const {
    return QStringLiteral("Unable to write to %1").arg(FPath);
}

QString EIniWriteError::Path() const {
    return FPath;
}

// ---------------------------------------------------------------------------------------------
// Text layer

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // lone low surrogates U+DC80..U+DCFF carry raw bytes

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when the byte at p does not start one.
int Utf8SequenceLength(const unsigned char* p, qsizetype left, char32_t& cp) {
    const unsigned char b = p[0];
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        const unsigned char c = p[i];
        if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF))
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

// Names are matched after the parser's own trimming, so a name with blanks around it or a line
// break in it still finds its section after the file is read back.
QByteArray NameBytes(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QChar(0), QLatin1Char(' '));
    while (!n.isEmpty() && (n.front() == QLatin1Char(' ') || n.front() == QLatin1Char('\t')))
        n.remove(0, 1);
    while (!n.isEmpty() && (n.back() == QLatin1Char(' ') || n.back() == QLatin1Char('\t')))
        n.chop(1);
    return IniTextToBytes(n);
}

// A line break inside a value would start a new line in the file: a key or section of its own.
// Blanks around the value are cut as the parser cuts them, so that what a batch reads before
// its save is what the file reads after it.
QByteArray ValueBytes(const QString& value) {
    QByteArray v = IniTextToBytes(value);
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    qsizetype from = 0;
    qsizetype to = v.size();
    while (from < to && (v.at(from) == ' ' || v.at(from) == '\t'))
        ++from;
    while (to > from && (v.at(to - 1) == ' ' || v.at(to - 1) == '\t'))
        --to;
    return v.mid(from, to - from);
}

} // namespace

QByteArray IniNameKey(const QString& name) {
    return NameBytes(name).toLower();
}

QByteArray IniTextToBytes(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out.append(char(c));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n &&
                   QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out.append(char(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

QString IniTextFromBytes(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            out.append(QChar(char16_t(p[i])));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int len = Utf8SequenceLength(p + i, n - i, cp);
        if (len == 0) {
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
        } else {
            if (QChar::requiresSurrogates(cp)) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += len;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TIniFile

namespace {

TIniSaveProbe g_saveProbe = nullptr;

// Saves by this process, per file. Two objects on one file notice each other's saves even when
// the file's size and time stamp come out equal and a freed inode number is reused.
std::mutex g_generationMutex;
std::map<std::string, quint64> g_generations;

quint64 Generation(const std::string& path) {
    std::lock_guard lock(g_generationMutex);
    auto it = g_generations.find(path);
    return it == g_generations.end() ? 0 : it->second;
}

void BumpGeneration(const std::string& path) {
    std::lock_guard lock(g_generationMutex);
    ++g_generations[path];
}

struct TFileStamp {
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    timespec MTime{};
    timespec CTime{};
    quint64 Generation = 0;

    bool operator==(const TFileStamp& o) const {
        return Exists == o.Exists && Dev == o.Dev && Ino == o.Ino && Size == o.Size &&
               MTime.tv_sec == o.MTime.tv_sec && MTime.tv_nsec == o.MTime.tv_nsec &&
               CTime.tv_sec == o.CTime.tv_sec && CTime.tv_nsec == o.CTime.tv_nsec &&
               Generation == o.Generation;
    }
};

TFileStamp StampOf(const std::string& path) {
    TFileStamp s;
    s.Generation = Generation(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.Exists = true;
    s.Dev = st.st_dev;
    s.Ino = st.st_ino;
    s.Size = st.st_size;
    s.MTime = st.st_mtim;
    s.CTime = st.st_ctim;
    return s;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

// The file a save replaces: a symbolic link is followed, so that the link stays a link.
QString SaveTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

// Writes bytes to a temporary file beside target and renames it over target.
bool ReplaceFile(const QString& target, const QByteArray& bytes) {
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat old {};
    const bool existed = ::stat(targetPath.constData(), &old) == 0;
    if (existed && (!S_ISREG(old.st_mode) || ::access(targetPath.constData(), W_OK) != 0))
        return false;

    const QFileInfo info(target);
    QByteArray temp = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                        info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return false;
    const auto fail = [&]() {
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    };
    const size_t half = size_t(bytes.size()) / 2;
    if (!WriteAll(fd, bytes.constData(), half))
        return fail();
    if (g_saveProbe)
        g_saveProbe(QFile::decodeName(temp));
    if (!WriteAll(fd, bytes.constData() + half, size_t(bytes.size()) - half))
        return fail();
    if (existed) {
        // Keep the owner and mode of a file someone else made, such as the sibling's list.
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail();
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(fd, old.st_uid, old.st_gid);
    }
    if (::fsync(fd) != 0)
        return fail();
    if (::close(fd) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    if (::rename(temp.constData(), targetPath.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    // The rename itself survives a power loss only once the folder is synced.
    const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// The saves of every program to the files of one folder take turns: each holds an exclusive
// flock on the folder itself (no lock file to leave behind) from reading the file to renaming
// the new one over it, so no save is made from a text another one has replaced meanwhile.
// Within this process the lock is taken once per folder and counted.
constexpr int kFolderLockWaitMs = 10000; // a program stopped while it saves must not hang us
constexpr long kFolderLockRetryNs = 2'000'000;
int g_folderLockWaitMs = kFolderLockWaitMs;

struct THeldFolder {
    int Fd = -1; // -1: held without a lock, where the system has none to give
    int Depth = 0;
};
std::mutex g_folderMutex;
std::map<std::string, THeldFolder> g_heldFolders;

// False when another program held the lock for all of kFolderLockWaitMs.
bool LockFolder(const std::string& folder) {
    std::lock_guard lock(g_folderMutex);
    THeldFolder& held = g_heldFolders[folder];
    if (held.Depth++ > 0)
        return true;
    held.Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held.Fd < 0)
        return true; // a missing folder: the save fails on its own
    for (int waited = 0;; ++waited) {
        if (::flock(held.Fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            ::close(held.Fd); // no locks on this file system: go on as before
            held.Fd = -1;
            return true;
        }
        if (waited * (kFolderLockRetryNs / 1'000'000) >= g_folderLockWaitMs) {
            ::close(held.Fd);
            g_heldFolders.erase(folder);
            return false;
        }
        const timespec pause{0, kFolderLockRetryNs};
        ::nanosleep(&pause, nullptr);
    }
}

void UnlockFolder(const std::string& folder) {
    std::lock_guard lock(g_folderMutex);
    const auto it = g_heldFolders.find(folder);
    if (it == g_heldFolders.end() || --it->second.Depth > 0)
        return;
    if (it->second.Fd >= 0)
        ::close(it->second.Fd); // closing the last descriptor lets the lock go
    g_heldFolders.erase(it);
}

std::string FolderOf(const QString& path) {
    return QFile::encodeName(QFileInfo(SaveTarget(path)).absolutePath()).toStdString();
}

} // namespace

void SetIniSaveProbe(TIniSaveProbe probe) {
    g_saveProbe = probe;
}

void SetIniLockWait(int ms) {
    g_folderLockWaitMs = ms < 0 ? kFolderLockWaitMs : ms;
}

struct TIniFile::TState {
    QString Path;
    std::string PathKey; // encoded absolute path, for stat and the generation table
    CSimpleIniA Ini{false, false, false};
    QByteArray FileBytes; // the file's text as last read or written
    TFileStamp Stamp;
    bool Loaded = false;
    int BatchDepth = 0;
    bool BatchDirty = false;  // a write inside the batch changed the text
    std::string LockedFolder; // held from the outermost batch's start to its end

    // Parses the file again when it changed since the last look. Inside a batch the object
    // keeps its own view: the batch's writes are not on disk yet.
    void Refresh() {
        if (Loaded && BatchDepth > 0)
            return;
        const TFileStamp now = StampOf(PathKey);
        if (Loaded && now == Stamp)
            return;
        Reload(now);
    }

    // The file as it is now, whatever the stamp says: a batch starts from it under the lock,
    // as a stamp cannot see two saves within one tick of the file system's clock.
    void Reload(const TFileStamp& now) {
        QByteArray bytes;
        if (!now.Exists || ReadWholeFile(PathKey.c_str(), bytes) != 0)
            bytes.clear();
        if (!Loaded || bytes != FileBytes) {
            FileBytes = bytes;
            Parse();
        }
        Stamp = now;
        Loaded = true;
    }

    void Parse() {
        Ini.Reset();
        Ini.SetSpaces(false);
        Ini.LoadData(FileBytes.constData(), size_t(FileBytes.size()));
    }

    const char* Value(const QString& section, const QString& key) {
        Refresh();
        const char* v =
            Ini.GetValue(NameBytes(section).constData(), NameBytes(key).constData(), nullptr);
        return v && *v ? v : nullptr;
    }
};

TIniFile::TIniFile(const QString& path) : d(std::make_unique<TState>()) {
    d->Path = path;
    d->PathKey = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    d->Ini.SetSpaces(false);
}

TIniFile::~TIniFile() = default;

QString TIniFile::Path() const {
    return d->Path;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const char* v = d->Value(section, key);
    if (!v)
        return def;
    QString text = IniTextFromBytes(QByteArray(v));
    if (text.size() > kIniMaxValueLength) {
        qsizetype cut = kIniMaxValueLength;
        if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
            --cut; // never half a character
        text.truncate(cut);
    }
    return text;
}

namespace {

bool ParseIniInteger(const QString& text, int& result) {
    const qsizetype n = text.size();
    if (n > 2 && text.at(0) == QLatin1Char('0') &&
        (text.at(1) == QLatin1Char('x') || text.at(1) == QLatin1Char('X'))) {
        quint64 v = 0;
        for (qsizetype i = 2; i < n; ++i) {
            const char16_t c = text.at(i).unicode();
            const int digit = c < 0x80 ? HexValue(static_cast<unsigned char>(c)) : -1;
            if (digit < 0)
                return false;
            v = v * 16 + quint64(digit);
            if (v > 0xFFFFFFFFu)
                return false;
        }
        result = int(quint32(v));
        return true;
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > qint64(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    result = int(v);
    return true;
}

} // namespace

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    const char* v = d->Value(section, key);
    if (!v)
        return def;
    int result = 0;
    return ParseIniInteger(IniTextFromBytes(QByteArray(v)), result) ? result : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QByteArray keyBytes = NameBytes(key);
    if (keyBytes.isEmpty())
        return; // a line "=value" is no key at all
    const QByteArray sectionBytes = NameBytes(section);
    const QByteArray valueBytes = ValueBytes(value);
    TIniBatch batch(*this);
    const char* now = d->Ini.GetValue(sectionBytes.constData(), keyBytes.constData(), nullptr);
    if (now && valueBytes == now)
        return; // the file holds it already
    d->Ini.SetValue(sectionBytes.constData(), keyBytes.constData(), valueBytes.constData());
    Commit();
    batch.Commit();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::EraseSection(const QString& section) {
    TIniBatch batch(*this);
    if (d->Ini.Delete(NameBytes(section).constData(), nullptr, true))
        Commit();
    batch.Commit();
}

bool TIniFile::HasSection(const QString& section) const {
    d->Refresh();
    return d->Ini.GetSection(NameBytes(section).constData()) != nullptr;
}

void TIniFile::EraseKey(const QString& section, const QString& key) {
    TIniBatch batch(*this);
    if (d->Ini.Delete(NameBytes(section).constData(), NameBytes(key).constData(), true))
        Commit();
    batch.Commit();
}

void TIniFile::Commit() {
    if (d->BatchDepth > 0) {
        d->BatchDirty = true;
        return;
    }
    QByteArray bytes;
    {
        std::string text;
        d->Ini.Save(text, false);
        bytes = QByteArray(text.data(), qsizetype(text.size()));
    } // a large file is held once, not twice, while it is written
    if (bytes == d->FileBytes && (d->Stamp.Exists || bytes.isEmpty()))
        return;
    if (!ReplaceFile(SaveTarget(d->Path), bytes)) {
        d->Loaded = false; // drop the change: reads show the file as it still is
        d->Refresh();
        throw EIniWriteError(d->Path);
    }
    BumpGeneration(d->PathKey);
    // Read back what was written, so that this object reads exactly what a later start will.
    d->FileBytes = bytes;
    d->Parse();
    d->Stamp = StampOf(d->PathKey);
}

void TIniFile::BeginBatch() {
    if (d->BatchDepth == 0) {
        const std::string folder = FolderOf(d->Path);
        if (!LockFolder(folder))
            throw EIniWriteError(d->Path);
        d->LockedFolder = folder;
        d->Reload(StampOf(d->PathKey));
    }
    ++d->BatchDepth;
}

void TIniFile::EndBatch(bool save) {
    if (--d->BatchDepth > 0)
        return;
    const bool dirty = d->BatchDirty;
    d->BatchDirty = false;
    const std::string folder = std::move(d->LockedFolder);
    d->LockedFolder.clear();
    try {
        if (save && dirty) {
            Commit();
        } else if (dirty) {
            d->Loaded = false; // drop the batch: reads show the file as it still is
            d->Refresh();
        }
    } catch (...) {
        UnlockFolder(folder);
        throw;
    }
    UnlockFolder(folder);
}

TIniBatch::TIniBatch(TIniFile& ini) : FIni(ini) {
    FIni.BeginBatch();
}

TIniBatch::~TIniBatch() {
    if (!FDone)
        FIni.EndBatch(false);
}

void TIniBatch::Commit() {
    if (FDone)
        return;
    FDone = true;
    FIni.EndBatch(true);
}

QStringList ReadNumberedList(const TIniFile& ini, const QString& section, const QString& prefix) {
    QStringList list;
    for (int n = 1;; ++n) {
        const QString value = ini.ReadString(section, prefix + QString::number(n));
        if (value.isEmpty())
            return list;
        list.append(value);
    }
}

// ---------------------------------------------------------------------------------------------
// Stored password form

namespace {

// Scrambled units that must not appear in a file line: they would end it, or read as INI
// punctuation, or look like the marker.
bool UnsafeScrambled(unsigned char s) {
    return s < 0x20 || s == 0x7F || s == '=' || s == ';' || s == '[';
}

char HexDigit(int v) {
    return char(v < 10 ? '0' + v : 'A' + v - 10);
}

} // namespace

QString ScramblePassword(const QString& plain) {
    const QByteArray bytes = plain.toUtf8();
    QByteArray units;
    units.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0x7F || UnsafeScrambled(static_cast<unsigned char>(b + kScrambleOffset))) {
            units.append(char(0x7F));
            units.append(HexDigit(b >> 4));
            units.append(HexDigit(b & 0x0F));
        } else {
            units.append(char(b));
        }
    }
    QByteArray stored;
    stored.reserve(1 + 2 * units.size());
    stored.append(char(kScrambleMarker));
    auto* random = QRandomGenerator::global();
    for (const char u : units) {
        stored.append(char(static_cast<unsigned char>(u) + kScrambleOffset));
        stored.append(char(random->bounded(50, 100))); // "2" to "c"
    }
    return IniTextFromBytes(stored);
}

QString UnscramblePassword(const QString& stored) {
    const QByteArray bytes = IniTextToBytes(stored);
    if (bytes.isEmpty() || static_cast<unsigned char>(bytes.at(0)) != kScrambleMarker)
        return stored;
    QByteArray units;
    for (qsizetype i = 1; i < bytes.size(); i += 2)
        units.append(char(static_cast<unsigned char>(bytes.at(i)) - kScrambleOffset));
    QByteArray plain;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const auto u = static_cast<unsigned char>(units.at(i));
        if (u == 0x7F && i + 2 < units.size()) {
            const int hi = HexValue(static_cast<unsigned char>(units.at(i + 1)));
            const int lo = HexValue(static_cast<unsigned char>(units.at(i + 2)));
            if (hi >= 0 && lo >= 0) {
                plain.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        plain.append(char(u));
    }
    const QString text = IniTextFromBytes(plain);
    for (const QChar c : text)
        if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF)
            return QString::fromLatin1(plain);
    return text;
}

bool IsOwnSectionName(const QString& name) {
    static const QByteArray kOwnKeys[] = {IniNameKey(QString::fromLatin1(kSetupSection)),
                                          IniNameKey(QString::fromLatin1(kSiteListSection)),
                                          IniNameKey(QString::fromLatin1(kSiblingListSection))};
    const QByteArray key = IniNameKey(name);
    return std::find(std::begin(kOwnKeys), std::end(kOwnKeys), key) != std::end(kOwnKeys);
}

QString SiteNameProblem(const QString& name) {
    if (IsOwnSectionName(name))
        return QStringLiteral("The site name '%1' is a section the settings file keeps for "
                              "itself (_Setup_, _Servers_, Servers): choose another name.")
            .arg(name);
    if (name.trimmed().isEmpty())
        return QStringLiteral("Enter a name for the site: the site list cannot hold a site "
                              "without one.");
    if (name.contains(QLatin1Char(']')))
        return QStringLiteral("The site name '%1' cannot hold ']': the settings file has no "
                              "way to store it.")
            .arg(name);
    return {};
}

QString SiteSectionProblem(const TIniFile& store, const QSet<QByteArray>& listedKeys,
                           const QString& name) {
    if (QString problem = SiteNameProblem(name); !problem.isEmpty())
        return problem;
    if (store.HasSection(name) && !listedKeys.contains(IniNameKey(name)))
        return QStringLiteral("The site name '%1' is a section of %2 that holds no site: choose "
                              "another name.")
            .arg(name, store.Path());
    return {};
}

QString DefaultAnonymousPassword() {
    // example.com is reserved and belongs to nobody; servers that want an "@" get one.
    return QStringLiteral("anonymous@example.com");
}

// ---------------------------------------------------------------------------------------------
// Locations

QString UserConfigFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    return folder;
}

QString SettingsPathFor(const QString& executableFolder, const QString& configFolder) {
    const QString inConfig = QDir(configFolder).filePath(QString::fromLatin1(kSettingsFileName));
    if (executableFolder.isEmpty())
        return inConfig;
    const QString beside = QDir(executableFolder).filePath(QString::fromLatin1(kSettingsFileName));
    // A file that is there holds the user's sites and placement, even where it cannot be
    // written: it is read where it is, and a refused write says so.
    if (QFileInfo(beside).isFile())
        return beside;
    const QByteArray folder = QFile::encodeName(executableFolder);
    if (::access(folder.constData(), W_OK | X_OK) == 0)
        return beside;
    return inConfig;
}

QString DefaultSettingsPath() {
    return SettingsPathFor(QCoreApplication::applicationDirPath(), UserConfigFolder());
}

QString DefaultSiteListPath() {
    return QDir(UserConfigFolder()).filePath(QString::fromLatin1(kSiblingSiteListFile));
}

// ---------------------------------------------------------------------------------------------
// TSettingsFiles

TSettingsFiles::TSettingsFiles(const QString& settingsPath, const QString& siteListPath)
    : FSiteListPath(siteListPath), FSettingsFile(std::make_unique<TIniFile>(settingsPath)) {
    LoadSettings();
}

TSettingsFiles::~TSettingsFiles() = default;

TIniFile& TSettingsFiles::SettingsFile() {
    return *FSettingsFile;
}

TIniFile* TSettingsFiles::SiteListFile() {
    return FSiteListFile.get();
}

Settings& TSettingsFiles::CurrentSettings() {
    return FCurrent;
}

void TSettingsFiles::LoadSettings() {
    const TIniFile& ini = *FSettingsFile;
    const QString setup = QString::fromLatin1(kSetupSection);
    Settings s;
    s.DuplicateMode = ini.ReadInteger(setup, QStringLiteral("DuplicateMode"), 0);
    s.DefaultMode = ini.ReadInteger(setup, QStringLiteral("DefaultMode"), 2);
    s.KeepAliveSeconds =
        qBound(0, ini.ReadInteger(setup, QStringLiteral("KeepAlive"), kDefaultKeepAliveSeconds),
               kMaxKeepAliveSeconds);
    s.ConfirmDelete = ini.ReadBool(setup, QStringLiteral("ConfirmDelete"), true);
    s.UseList = ini.ReadBool(setup, QStringLiteral("UseList"), false);
    s.ClearWindow = ini.ReadBool(setup, QStringLiteral("ClearWindow"), true);
    s.Tag = ini.ReadBool(setup, QStringLiteral("Tag"), true);
    s.TagName = ini.ReadString(setup, QStringLiteral("TagName"));
    s.KeyringPasswords = ini.ReadBool(setup, QStringLiteral("KeyringPasswords"), false);
    // The two lists share their numbers: a gap in one does not end it while the other goes on.
    for (int n = 1;; ++n) {
        const QString ascii = ini.ReadString(setup, QStringLiteral("e%1").arg(n));
        const QString skip = ini.ReadString(setup, QStringLiteral("s%1").arg(n));
        if (ascii.isEmpty() && skip.isEmpty())
            break;
        if (!ascii.isEmpty())
            s.AsciiExtensions.append(ascii);
        if (!skip.isEmpty())
            s.SkipExtensions.append(skip);
    }
    ReadTransferOptions(ini, setup, s.Transfer);
    s.ActiveListings = ini.ReadBool(setup, QStringLiteral("ActiveListings"), false);
    FCurrent = s;
    if (FCurrent.UseList && !FSiteListFile)
        FSiteListFile = std::make_unique<TIniFile>(FSiteListPath);
    else if (!FCurrent.UseList)
        FSiteListFile.reset();
}

void TSettingsFiles::SaveSettings(const Settings& settings) {
    TIniFile& ini = *FSettingsFile;
    const QString setup = QString::fromLatin1(kSetupSection);
    TIniBatch batch(ini);
    ini.EraseSection(setup);
    ini.WriteInteger(setup, QStringLiteral("DuplicateMode"), settings.DuplicateMode);
    ini.WriteInteger(setup, QStringLiteral("DefaultMode"), settings.DefaultMode);
    if (settings.KeepAliveSeconds != kDefaultKeepAliveSeconds)
        ini.WriteInteger(setup, QStringLiteral("KeepAlive"), settings.KeepAliveSeconds);
    ini.WriteBool(setup, QStringLiteral("ConfirmDelete"), settings.ConfirmDelete);
    ini.WriteBool(setup, QStringLiteral("UseList"), settings.UseList);
    ini.WriteBool(setup, QStringLiteral("ClearWindow"), settings.ClearWindow);
    if (settings.KeyringPasswords)
        ini.WriteBool(setup, QStringLiteral("KeyringPasswords"), true);
    ini.WriteBool(setup, QStringLiteral("Tag"), settings.Tag);
    ini.WriteString(setup, QStringLiteral("TagName"), settings.TagName);
    if (settings.ActiveListings)
        ini.WriteBool(setup, QStringLiteral("ActiveListings"), true);
    // An empty entry would end its list on the next read.
    int n = 0;
    for (const QString& e : settings.AsciiExtensions)
        if (!e.isEmpty())
            ini.WriteString(setup, QStringLiteral("e%1").arg(++n), e);
    n = 0;
    for (const QString& e : settings.SkipExtensions)
        if (!e.isEmpty())
            ini.WriteString(setup, QStringLiteral("s%1").arg(++n), e);
    WriteTransferOptions(ini, setup, settings.Transfer);
    batch.Commit();
    LoadSettings();
    ReadSiteList();
}

TIniFile& TSettingsFiles::SiteStore() {
    return FSiteListFile ? *FSiteListFile : *FSettingsFile;
}

QString TSettingsFiles::SiteListSection() const {
    return QString::fromLatin1(FSiteListFile ? kSiblingListSection : kSiteListSection);
}

int TSettingsFiles::SiteCount() const {
    return FSiteCount;
}

void TSettingsFiles::SetSiteCount(int count) {
    FSiteCount = count;
}

QStringList TSettingsFiles::ReadSiteList() {
    const QStringList names = ReadNumberedList(SiteStore(), SiteListSection(), QStringLiteral("s"));
    FSiteCount = int(names.size());
    return names;
}

QString TSettingsFiles::SiteNameProblemNow(const QString& name) {
    QSet<QByteArray> listed;
    for (const QString& entry :
         ReadNumberedList(SiteStore(), SiteListSection(), QStringLiteral("s")))
        listed.insert(IniNameKey(entry));
    return SiteSectionProblem(SiteStore(), listed, name);
}

namespace {

// No site is stored under such a name: an empty one would end the list, and the files' own
// sections are kept whatever an older list names.
bool UnstorableName(const QString& name) {
    return name.trimmed().isEmpty() || IsOwnSectionName(name);
}

} // namespace

void TSettingsFiles::AppendSite(const QString& name) {
    if (UnstorableName(name))
        return;
    TSiteBatch batch(*this); // counts the list as the file holds it, unless one is open already
    SiteStore().WriteString(SiteListSection(), QStringLiteral("s%1").arg(FSiteCount + 1), name);
    ++FSiteCount;
    batch.Commit();
}

void TSettingsFiles::RemoveListedSite(const QString& name) {
    TSiteBatch batch(*this);
    QStringList names = ReadSiteList();
    const qsizetype at = names.indexOf(name);
    if (at >= 0)
        names.removeAt(at);
    // Two entries may name one section; the one left keeps its site.
    if (!names.contains(name, Qt::CaseInsensitive))
        EraseSite(name);
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    RewriteSiteList(names);
    batch.Commit();
}

void TSettingsFiles::RewriteSiteList(const QStringList& names) {
    TSiteBatch batch(*this);
    TIniFile& store = SiteStore();
    const QString section = SiteListSection();
    store.EraseSection(section);
    FSiteCount = 0;
    for (const QString& name : names) {
        if (UnstorableName(name))
            continue;
        store.WriteString(section, QStringLiteral("s%1").arg(FSiteCount + 1), name);
        ++FSiteCount;
    }
    batch.Commit();
}

Site TSettingsFiles::ReadSite(const QString& name) {
    const TIniFile& store = SiteStore();
    Site site;
    site.Name = name;
    site.IP = store.ReadString(name, QStringLiteral("IP"));
    site.Port = store.ReadInteger(name, QStringLiteral("Port"), 21);
    site.PortText = store.ReadString(name, QStringLiteral("Port"), QStringLiteral("21"));
    site.User = store.ReadString(name, QStringLiteral("User"));
    site.Pass = UnscramblePassword(store.ReadString(name, QStringLiteral("Pass")));
    if (site.Pass.isEmpty() && !site.User.isEmpty() && VaultInUse())
        site.Pass = FVault->Fetch(VaultKey(name)).value_or(QString());
    site.RemoteDir = store.ReadString(name, QStringLiteral("RemoteDir"));
    site.Tls = TlsModeFromKey(store.ReadString(name, QStringLiteral("TlsMode")));
    site.TlsClearRelay =
        store.ReadString(name, QStringLiteral("TlsRelayFallback")).trimmed().toLower() ==
        QLatin1String("clear");
    site.TlsFingerprint = store.ReadString(name, QStringLiteral("TlsFingerprint")).trimmed();
    const QString listings = store.ReadString(name, QStringLiteral("Listings")).trimmed().toLower();
    site.Listings = listings == QLatin1String("active")    ? TListingMode::Active
                    : listings == QLatin1String("passive") ? TListingMode::Passive
                                                           : TListingMode::Default;
    site.Encoding = store.ReadString(name, QStringLiteral("Encoding")).trimmed();
    site.UtcOffsetMinutes =
        std::clamp(store.ReadInteger(name, QStringLiteral("UtcOffset"), 0), -24 * 60, 24 * 60);
    site.PasvOtherHosts = store.ReadBool(name, QStringLiteral("PasvOtherHosts"), false);
    site.MaxLogins = std::clamp(
        store.ReadInteger(name, QStringLiteral("MaxLogins"), kDefaultMaxLogins), 1, kMaxMaxLogins);
    return site;
}

void TSettingsFiles::WriteSite(const Site& site) {
    WriteSite(site, TSiteWriteOptions{});
}

void TSettingsFiles::WriteSite(const Site& site, const TSiteWriteOptions& options) {
    if (UnstorableName(site.Name))
        return;
    TIniFile& store = SiteStore();
    TIniBatch batch(store);
    if (options.EraseFirst)
        store.EraseSection(site.Name);
    store.WriteString(site.Name, QStringLiteral("IP"), site.IP);
    if (site.Port != 21 || options.PortAlways)
        store.WriteInteger(site.Name, QStringLiteral("Port"), site.Port);
    if (!site.User.isEmpty())
        store.WriteString(site.Name, QStringLiteral("User"), site.User);
    const bool inVault =
        !site.Pass.isEmpty() && VaultInUse() && FVault->Store(VaultKey(site.Name), site.Pass);
    if (!site.Pass.isEmpty() && !inVault)
        store.WriteString(site.Name, QStringLiteral("Pass"), ScramblePassword(site.Pass));
    if (!site.RemoteDir.isEmpty())
        store.WriteString(site.Name, QStringLiteral("RemoteDir"), site.RemoteDir);
    // Written only when they differ from plain FTP, so a plain site's section stays as the
    // sibling client writes it.
    if (site.Tls != tmNone)
        store.WriteString(site.Name, QStringLiteral("TlsMode"),
                          QString::fromLatin1(TlsModeKey(site.Tls)));
    if (site.TlsClearRelay)
        store.WriteString(site.Name, QStringLiteral("TlsRelayFallback"), QStringLiteral("clear"));
    if (!site.TlsFingerprint.isEmpty())
        store.WriteString(site.Name, QStringLiteral("TlsFingerprint"), site.TlsFingerprint);
    if (site.Listings != TListingMode::Default)
        store.WriteString(site.Name, QStringLiteral("Listings"),
                          site.Listings == TListingMode::Active ? QStringLiteral("active")
                                                                : QStringLiteral("passive"));
    if (!site.Encoding.isEmpty())
        store.WriteString(site.Name, QStringLiteral("Encoding"), site.Encoding);
    if (site.UtcOffsetMinutes != 0)
        store.WriteInteger(site.Name, QStringLiteral("UtcOffset"), site.UtcOffsetMinutes);
    if (site.PasvOtherHosts)
        store.WriteBool(site.Name, QStringLiteral("PasvOtherHosts"), true);
    if (site.MaxLogins != kDefaultMaxLogins)
        store.WriteInteger(site.Name, QStringLiteral("MaxLogins"), site.MaxLogins);
    batch.Commit();
}

bool SiteListsActive(const Site& site, const Settings& settings) {
    if (site.Listings == TListingMode::Default)
        return settings.ActiveListings;
    return site.Listings == TListingMode::Active;
}

void TSettingsFiles::EraseSite(const QString& name) {
    if (UnstorableName(name))
        return;
    SiteStore().EraseSection(name);
    if (VaultInUse())
        FVault->Remove(VaultKey(name));
}

bool TSettingsFiles::VaultInUse() {
    return FVault && CurrentSettings().KeyringPasswords;
}

QString TSettingsFiles::VaultKey(const QString& siteName) {
    return SiteStore().Path() + QLatin1Char(':') + siteName;
}

// ---------------------------------------------------------------------------------------------
// TSiteBatch

TSiteBatch::TSiteBatch(TSettingsFiles& files)
    : FFiles(files), FBatch(files.SiteStore()), FSiteCount(files.SiteCount()) {
    // The file was read again under the lock: a new entry follows the last one it holds now,
    // also one another program added since this one counted.
    if (FFiles.FSiteBatchDepth++ == 0)
        FFiles.ReadSiteList();
}

TSiteBatch::~TSiteBatch() {
    --FFiles.FSiteBatchDepth;
    if (!FDone)
        FFiles.SetSiteCount(FSiteCount);
}

void TSiteBatch::Commit() {
    FDone = true;
    try {
        FBatch.Commit();
    } catch (const EIniWriteError&) {
        FFiles.SetSiteCount(FSiteCount);
        throw;
    }
}
