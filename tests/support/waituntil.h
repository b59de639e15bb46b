#pragma once
// A bounded wait that sleeps in the event loop until an event comes and checks again after
// each one; a short timer bounds each sleep, so the wait neither spins nor oversleeps its end.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

inline bool WaitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        wake.start(int(std::clamp<qint64>(deadline.remainingTime(), 1, 10)));
        // Without a time argument WaitForMoreEvents blocks until an event is there (at the
        // latest the timer's); the overload with one ignores the flag and returns at once.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
