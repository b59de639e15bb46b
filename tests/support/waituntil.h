#pragma once
// A bounded wait that runs the event loop and wakes on every event, so a chain of server
// round trips is not slowed by fixed sleeps between polls.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

inline bool WaitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}
