#pragma once
// What the command line tells while it runs. With --json: one JSON object per line on stdout,
// each with an "event" member:
//   "login"        {"site", "ok", "reply"}            a check login to one side ended
//   "item-started" {"id", "source", "target", "folder", "attempt"}
//   "item-ended"   {"id", "source", "target", "folder", "state", "reply", "size", "seconds"}
//   "queue-done"   {"copied", "failed", "skipped", "cut_short", "exit"}
//   "queue-item"   {"id", "source", "target", "folder", "state", "reply", "size"}  queue list
//   "site"         {"name", "host", "port", "user", "tls"}                         sites list
//   "error"        {"message", "exit"}                 the command could not run
// Without --json, and when stderr is a terminal, one progress line on stderr that updates.

#include "transfers/queue_store.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

struct Site;

QJsonObject LoginEvent(const QString& site, bool ok, const QString& reply);
QJsonObject ItemStartedEvent(const TQueueItem& item);
QJsonObject ItemEndedEvent(const TQueueItem& item, double seconds);
QJsonObject QueueItemEvent(const TQueueItem& item);
QJsonObject SiteEvent(const Site& site);
QJsonObject ErrorEvent(const QString& message, int exitCode);

struct TQueueCounts {
    int Copied = 0;
    int Failed = 0;
    int Skipped = 0;
    int CutShort = 0;
};
QJsonObject QueueDoneEvent(const TQueueCounts& counts, int exitCode);

// The object as one line of compact JSON with its line break.
QByteArray JsonLine(const QJsonObject& event);

// The exit code of a run that reached its end: 0 when nothing failed or was cut short, else 1.
int ExitCodeFor(const TQueueCounts& counts);

// The progress line: "3 of 10 files, 1 failed  name", cut to `width` characters.
QString ProgressLineText(int done, int total, int failed, const QString& current, int width);
