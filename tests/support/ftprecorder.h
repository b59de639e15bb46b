#pragma once
// Records every event a TFtp raises as one text per event, so a test compares the whole
// sequence with one QCOMPARE.

#include "engine/ftp.h"

#include <QStringList>

struct FtpRecorder {
    QStringList events;
    // fiReceived, fiSent and listing-line reports are left out unless asked for: they make
    // sequences long without telling the order of the outcomes.
    bool withTraffic = false;

    explicit FtpRecorder(TFtp& ftp, bool traffic = false) : withTraffic(traffic) {
        ftp.OnFtpInfo = [this](QObject*, FtpInfo info, const QString& text) {
            const bool traffic =
                info == fiReceived || info == fiSent || info == fiProgress || info == fiListingLine;
            if (traffic && !withTraffic)
                return;
            // The text as it came: a line's CR LF is part of what is checked.
            events << (text.isEmpty() ? QStringLiteral("info %1").arg(int(info))
                                      : QStringLiteral("info %1 %2").arg(int(info)).arg(text));
        };
        ftp.OnFtpError = [this](QObject*, FtpError error, const QString& text) {
            events << QStringLiteral("error %1 %2").arg(int(error)).arg(text);
        };
        auto note = [this](const char* name) {
            return [this, name](QObject*) { events << QString::fromLatin1(name); };
        };
        ftp.OnFtpReady = note("ready");
        ftp.OnFtpQuit = note("quit");
        ftp.OnLoggedIn = note("loggedin");
        ftp.OnDirectoryChanged = note("dirchanged");
        ftp.OnDirectoryCreated = note("dircreated");
        ftp.OnDirectoryDeleted = note("dirdeleted");
        ftp.OnFileDeleted = note("filedeleted");
        ftp.OnListingDone = note("listingdone");
        ftp.OnFileRenamed = note("renamed");
        ftp.OnTransType = note("transtype");
        ftp.OnPasvPort = note("pasvport");
        ftp.OnPasvComplete = note("pasvcomplete");
        ftp.OnPasvError = note("pasverror");
        ftp.OnPasvMode = [this](QObject*, const QString& data) {
            events << (data.isEmpty() ? QStringLiteral("pasvmode")
                                      : QStringLiteral("pasvmode %1").arg(data));
        };
    }
    int count(const QString& event) const { return int(events.count(event)); }
    bool has(const QString& event) const { return events.contains(event); }
};
