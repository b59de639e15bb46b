/*
 * Asks a session for the modification times of a list of names, with one request under way at a
 * time. Start puts its own handlers on the session, each answer passes through TakeTime to the
 * next AskNext, and the end of the list or the session's quit leads to Finish, which restores the
 * handlers and reports.
 */
#include "engine/mdtmlookup.h"

#include "engine/ftp.h"

#include <QMetaObject>

TModifiedTimeLookup::TModifiedTimeLookup(TFtp& ftp, QObject* owner) : QObject(owner), FFtp(ftp) {}

TModifiedTimeLookup::~TModifiedTimeLookup() {
    Release();
}

bool TModifiedTimeLookup::Start(const QStringList& names) {
    if (FRunning)
        return false;
    FRunning = true;
    ++FRun;
    FNames = names;
    FNames.removeDuplicates();
    FNext = 0;
    FTimes.clear();
    FSavedOnFileTime = FFtp.OnFileTime;
    FSavedOnFtpQuit = FFtp.OnFtpQuit;
    FFtp.OnFileTime = [this](QObject*, const QDateTime& utc) { TakeTime(utc); };
    FFtp.OnFtpQuit = [this](QObject* sender) {
        // Copied first, because Finish runs Release, which clears FSavedOnFtpQuit.
        const auto saved = FSavedOnFtpQuit;
        Finish();
        if (saved)
            saved(sender);
    };
    AskNext();
    return true;
}

void TModifiedTimeLookup::AskNext() {
    if (FNext >= FNames.size() || !FFtp.Connected()) {
        // Posted, so that OnDone never runs inside Start; a later run is not ended by it.
        QMetaObject::invokeMethod(
            this,
            [this, run = FRun] {
                if (run == FRun)
                    Finish();
            },
            Qt::QueuedConnection);
        return;
    }
    FFtp.SendMdtm(FNames.at(FNext));
}

void TModifiedTimeLookup::TakeTime(const QDateTime& utc) {
    if (!FRunning || FNext >= FNames.size())
        return;
    if (utc.isValid())
        FTimes.insert(FNames.at(FNext), utc);
    ++FNext;
    AskNext();
}

void TModifiedTimeLookup::Finish() {
    if (!FRunning)
        return;
    // Release comes first, so OnDone runs with the former handlers back in place and Running()
    // false.
    Release();
    if (OnDone)
        OnDone(FTimes);
}

void TModifiedTimeLookup::Release() {
    if (!FRunning)
        return;
    FRunning = false;
    FFtp.OnFileTime = FSavedOnFileTime;
    FFtp.OnFtpQuit = FSavedOnFtpQuit;
    FSavedOnFileTime = nullptr;
    FSavedOnFtpQuit = nullptr;
}
