/*
 * Gives the first reason a mirror cannot start, and names a pane's side for the queue.
 */
#include "mainwindow/mirror_command.h"

QString MirrorRefusal(TPaneFacts source, const TPaneFacts& target, bool sourceIsLeft,
                      bool walkRunning, bool mirrorRunning, bool queueOpen) {
    if (!queueOpen)
        return QStringLiteral("The transfer queue is not open");
    if (mirrorRunning)
        return QStringLiteral("A mirror is being planned");
    // A selection of 0 is passed on as 1; source is a by-value copy, so the caller's facts stay
    // unchanged.
    source.Selected = qMax(source.Selected, 1);
    return TransferRefusal(source, target, sourceIsLeft, walkRunning);
}

TQueueSite MirrorQueueSite(const QString& siteName, const TConnectionProfile& profile) {
    if (!siteName.isEmpty())
        return {true, siteName};
    // Without brackets the port's colon would blend into an IPv6 host: ::1 with port 21 gives
    // user@[::1]:21.
    const QString host = profile.Host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + profile.Host + QLatin1Char(']')
                             : profile.Host;
    return {false, QStringLiteral("%1@%2:%3").arg(profile.User, host).arg(profile.Port)};
}
