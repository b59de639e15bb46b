#pragma once
// Which server of a pair of logins takes the passive side of their site-to-site copies, as a
// pair check found it, kept in a small INI file in the settings folder so that the next copy,
// also after a restart, goes the working way at once.

#include "sites/settings.h"

#include <QString>
#include <QtGlobal>

// A login as the memory names it: user, host and port, each percent-encoded, so that no name
// can reach into the INI format ("]", "=", line breaks).
QString PairLoginId(const QString& host, quint16 port, const QString& user);

// The memory's file beside the settings file `settingsPath`: orvafxp-pairs.ini.
QString PairMemoryPath(const QString& settingsPath);

class TPairMemory {
public:
    // The file is read when asked and written at each change; a missing one is empty.
    explicit TPairMemory(const QString& path);

    // The login of the pair's server that goes passive; empty when nothing is remembered. The
    // pair is unordered: (a, b) and (b, a) are one pair.
    QString PassiveLogin(const QString& a, const QString& b) const;
    // Remembers `passive` (a or b) for the pair; false when the file cannot be written.
    bool Remember(const QString& a, const QString& b, const QString& passive);
    // Forgets the pair (a check found no working way); false when the file cannot be written.
    bool Forget(const QString& a, const QString& b);

private:
    static QString Section(const QString& a, const QString& b);
    mutable TIniFile FIni;
};
