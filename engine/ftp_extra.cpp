// The extras of the site-to-site copy: FEAT, SIZE, MDTM, REST, the hash commands and the type
// in force.

#include "engine/ftp.h"
#include "engine/ftp_mlsd.h"

#include <QRegularExpression>

namespace {

// The number after "213 " of a SIZE reply; -1 for any other reply.
qint64 SizeFromReply(const QString& r) {
    if (!r.startsWith(QLatin1String("213 ")))
        return -1;
    bool ok = false;
    const qint64 size = r.mid(4).trimmed().toLongLong(&ok);
    return ok && size >= 0 ? size : -1;
}

} // namespace

void TFtp::SendFeat() {
    FFeatures.clear();
    FFeaturesKnown = false;
    Enqueue(QStringLiteral("FEAT"), rsFeat, false);
}

bool TFtp::HasFeature(const QString& command) const {
    for (const QString& line : FFeatures) {
        if (line.section(QLatin1Char(' '), 0, 0).compare(command, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TFtp::SendSize(const QString& name, bool letNextFollow) {
    Enqueue(QStringLiteral("SIZE ") + name, rsSize, false, 0, letNextFollow);
}

void TFtp::SendMdtm(const QString& name) {
    Enqueue(QStringLiteral("MDTM ") + name, rsMdtm, false);
}

void TFtp::SendHash(const QString& command, const QString& name, int replyTimeoutMs) {
    static const QRegularExpression word(QStringLiteral("^[A-Z][A-Z0-9]{1,15}$"));
    if (!word.match(command).hasMatch())
        return;
    Enqueue(command + QLatin1Char(' ') + name, rsHash, false, qMax(0, replyTimeoutMs));
}

void TFtp::SendRest(qint64 offset) {
    Enqueue(QStringLiteral("REST ") + QString::number(offset), rsRest, false);
}

void TFtp::SendPret(const QString& command) {
    if (HasFeature(QStringLiteral("PRET")))
        Enqueue(QStringLiteral("PRET ") + command, rsCopyPret, false, 0, true);
}

// A feature line starts with a blank; the opening "211-" line names none. A server listing
// more, or longer, features than any real one does is not kept past the bounds.
void TFtp::TakeFeatureLine(const QString& line) {
    if (line.startsWith(QLatin1Char(' ')) && FFeatures.size() < kMaxFeatureLines &&
        line.size() <= kMaxFeatureLineLength)
        FFeatures.append(line.trimmed());
}

void TFtp::ReplyFeat(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2'))
        FFeatures.clear();
    FFeaturesKnown = true;
    if (OnFeatures)
        OnFeatures(this);
}

// A server that lists UTF8 may send names in another encoding until told (RFC 2640).
void TFtp::ReplyLoginFeat(const QString& r) {
    if (ReplyClass(r) != QLatin1Char('2'))
        FFeatures.clear();
    FFeaturesKnown = true;
    if (NameEncodingIsUtf8(FCodec.Encoding()) && HasFeature(QStringLiteral("UTF8"))) {
        SendCommand(QStringLiteral("OPTS UTF8 ON"), rsOptsUtf8);
        return;
    }
    FinishLogin();
}

void TFtp::ReplySize(const QString& r) {
    if (OnFileSize)
        OnFileSize(this, SizeFromReply(r));
}

void TFtp::ReplyMdtm(const QString& r) {
    if (OnFileTime)
        OnFileTime(this, MdtmReplyTime(r));
}

void TFtp::TakeTypeReply(const QString& r) {
    const bool image = FTypeRequests.isEmpty() ? false : FTypeRequests.takeFirst();
    FCurrentType = ReplyClass(r) == QLatin1Char('2') ? int(image) : -1;
}

void TFtp::ForgetSessionExtras() {
    FFeatures.clear();
    FFeaturesKnown = false;
    FCurrentType = -1;
    FTypeRequests.clear();
    FEpsvRefused = false;
    FListingMlsd = false;
    FConnectsOnPort = false;
    FCommandReplyTimeoutMs = 0;
}
