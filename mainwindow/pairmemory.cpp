/*
 * Remembers, for each unordered pair of logins, which one goes passive, as one INI section per
 * pair holding a single key. PairLoginId builds the login texts and Section joins two of them into
 * the section name. Reading, writing and erasing go through that name, so both argument orders
 * reach the same entry.
 */
#include "mainwindow/pairmemory.h"

#include <QFileInfo>
#include <QUrl>

namespace {
const QString kPassiveKey = QStringLiteral("Passive");
} // namespace

QString PairLoginId(const QString& host, quint16 port, const QString& user) {
    auto encoded = [](const QString& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    // Encoding turns an "@" or ":" inside a part into "%40" or "%3A", so the bare separators stay
    // unambiguous: user "a@b" on host "h", port 21, gives "a%40b@h:21".
    return encoded(user) + QLatin1Char('@') + encoded(host) + QLatin1Char(':') +
           QString::number(port);
}

QString PairMemoryPath(const QString& settingsPath) {
    return QFileInfo(settingsPath).absolutePath() + QStringLiteral("/orvafxp-pairs.ini");
}

TPairMemory::TPairMemory(const QString& path) : FIni(path) {}

QString TPairMemory::Section(const QString& a, const QString& b) {
    return a < b ? a + QStringLiteral(" & ") + b : b + QStringLiteral(" & ") + a;
}

QString TPairMemory::PassiveLogin(const QString& a, const QString& b) const {
    const QString passive = FIni.ReadString(Section(a, b), kPassiveKey);
    // Case-insensitive keys: a value naming neither login (an edited file) is not taken.
    return passive == a || passive == b ? passive : QString();
}

bool TPairMemory::Remember(const QString& a, const QString& b, const QString& passive) {
    try {
        FIni.WriteString(Section(a, b), kPassiveKey, passive);
    } catch (const EIniWriteError&) {
        return false;
    }
    return true;
}

bool TPairMemory::Forget(const QString& a, const QString& b) {
    try {
        FIni.EraseSection(Section(a, b));
    } catch (const EIniWriteError&) {
        return false;
    }
    return true;
}
