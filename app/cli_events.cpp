/*
 * Builds what a command-line run reports: JSON objects for its events, the text of the progress
 * line and the exit code for a set of counts. The event functions only fill a QJsonObject, which
 * JsonLine turns into bytes; nothing here prints or keeps state, so writing the result is up to
 * the caller.
 */
#include "app/cli_events.h"

#include "app/cli_endpoint.h"
#include "sites/settings.h"

#include <QJsonDocument>

namespace {

// The fields shared by the three item events, which add their own to the object returned. Source
// and target are written by EndpointText, so they read as on the command line.
QJsonObject ItemFields(const char* event, const TQueueItem& item) {
    return {{QStringLiteral("event"), QLatin1String(event)},
            {QStringLiteral("id"), item.Id},
            {QStringLiteral("source"), EndpointText(item.Source, item.SourcePath)},
            {QStringLiteral("target"), EndpointText(item.Target, item.TargetPath)},
            {QStringLiteral("folder"), item.IsFolder}};
}

} // namespace

QJsonObject LoginEvent(const QString& site, bool ok, const QString& reply) {
    return {{QStringLiteral("event"), QStringLiteral("login")},
            {QStringLiteral("site"), site},
            {QStringLiteral("ok"), ok},
            {QStringLiteral("reply"), reply}};
}

QJsonObject ItemStartedEvent(const TQueueItem& item) {
    QJsonObject event = ItemFields("item-started", item);
    event.insert(QStringLiteral("attempt"), item.Attempts);
    return event;
}

// The duration comes from the caller; the rest is read from the item, which must already hold its
// final state and reply.
QJsonObject ItemEndedEvent(const TQueueItem& item, double seconds) {
    QJsonObject event = ItemFields("item-ended", item);
    event.insert(QStringLiteral("state"), QueueStateName(item.State));
    event.insert(QStringLiteral("reply"), item.LastReply);
    event.insert(QStringLiteral("size"), item.Size);
    event.insert(QStringLiteral("seconds"), seconds);
    return event;
}

// Like the ended event but without "seconds", since a listed item may not have run at all.
QJsonObject QueueItemEvent(const TQueueItem& item) {
    QJsonObject event = ItemFields("queue-item", item);
    event.insert(QStringLiteral("state"), QueueStateName(item.State));
    event.insert(QStringLiteral("reply"), item.LastReply);
    event.insert(QStringLiteral("size"), item.Size);
    return event;
}

// Picks single fields instead of passing on the whole record, so no password gets into the output.
// "host" is the record's IP field, unparsed.
QJsonObject SiteEvent(const Site& site) {
    return {{QStringLiteral("event"), QStringLiteral("site")},
            {QStringLiteral("name"), site.Name},
            {QStringLiteral("host"), site.IP},
            {QStringLiteral("port"), site.Port},
            {QStringLiteral("user"), site.User},
            {QStringLiteral("tls"), QLatin1String(TlsModeKey(site.Tls))}};
}

// Only reports the code; ending the process with it is left to the caller.
QJsonObject ErrorEvent(const QString& message, int exitCode) {
    return {{QStringLiteral("event"), QStringLiteral("error")},
            {QStringLiteral("message"), message},
            {QStringLiteral("exit"), exitCode}};
}

// The exit code is taken as given and not worked out from the counts here.
QJsonObject QueueDoneEvent(const TQueueCounts& counts, int exitCode) {
    return {{QStringLiteral("event"), QStringLiteral("queue-done")},
            {QStringLiteral("copied"), counts.Copied},
            {QStringLiteral("failed"), counts.Failed},
            {QStringLiteral("skipped"), counts.Skipped},
            {QStringLiteral("cut_short"), counts.CutShort},
            {QStringLiteral("exit"), exitCode}};
}

// Compact output has no line breaks, and one inside a string is escaped, so the "\n" added here is
// the only one and a reader can split on it. QJsonObject sorts its keys, so "attempt" comes before
// "event" whatever the order of insertion.
QByteArray JsonLine(const QJsonObject& event) {
    return QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
}

// Skipped items do not count as failures: 0 copied and 5 skipped gives 0, a single item cut short
// gives 1.
int ExitCodeFor(const TQueueCounts& counts) {
    return counts.Failed > 0 || counts.CutShort > 0 ? 1 : 0;
}

QString ProgressLineText(int done, int total, int failed, const QString& current, int width) {
    QString text = QStringLiteral("%1 of %2 files").arg(done).arg(total);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    // Appended rather than put in with arg(), so a "%1" in a file name stays as it is.
    if (!current.isEmpty())
        text += QStringLiteral("  ") + current;
    // A name's line break or tab would break the one line that updates.
    for (QChar& c : text)
        if (c.unicode() < 0x20)
            c = u' ';
    // A width of 0 or less means no limit. At width 10, "3 of 10 files" keeps 7 characters and
    // becomes "3 of 10...". qMax is needed because left() returns the whole text for a negative
    // count.
    if (width > 0 && text.size() > width)
        text = text.left(qMax(0, width - 3)) + QStringLiteral("...");
    return text;
}
