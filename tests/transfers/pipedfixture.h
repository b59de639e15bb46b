#pragma once
// A TPipedCopy with every event it raises recorded, and the connection profile of a real
// server: the starting point of the tests of copies through this computer.

#include "engine/ftp_profile.h"
#include "tests/support/ftpservers.h"
#include "tests/support/waituntil.h"
#include "transfers/piped_copy.h"

#include <QStringList>

inline TConnectionProfile ServerProfile(const RealFtpServer& server) {
    TConnectionProfile profile;
    profile.Host = server.Address();
    profile.Port = server.Port();
    profile.User = server.User();
    profile.Password = server.Password();
    switch (server.Tls()) {
    case FtpServerTls::Off:
        profile.TlsMode = tmNone;
        break;
    case FtpServerTls::Explicit:
        profile.TlsMode = tmExplicit;
        break;
    case FtpServerTls::Implicit:
        profile.TlsMode = tmImplicit;
        break;
    }
    profile.Fingerprint = server.CertificateFingerprint();
    return profile;
}

struct PipedRun {
    static constexpr int kWaitMs = 60000;

    TPipedCopy copy;
    // "done <sizeChecked>" or "failed <transient> <text>", once each copy ends.
    QStringList ends;
    QString endText;
    QStringList log;
    QList<qint64> progress;

    PipedRun() {
        copy.OnDone = [this](QObject*, bool sizeChecked, const QString& reply) {
            ends << QStringLiteral("done %1").arg(sizeChecked ? "sized" : "unsized");
            endText = reply;
        };
        copy.OnFailed = [this](QObject*, const QString& reply, bool transient) {
            ends << QStringLiteral("failed %1").arg(transient ? "transient" : "permanent");
            endText = reply;
        };
        copy.OnProgress = [this](QObject*, qint64 bytes) { progress << bytes; };
        copy.OnLog = [this](QObject*, const QString& line) { log << line; };
    }
    // Waits (bounded) for the copy's end; false when it did not end in time.
    bool WaitEnd(int ms = kWaitMs) {
        return WaitUntil([&] { return !ends.isEmpty() && !copy.Running(); }, ms);
    }
};
