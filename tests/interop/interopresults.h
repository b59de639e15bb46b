#pragma once
// The interop test's findings, one line each, for scripts/compat-table (the README's table).
// A tab-separated file; texts are single lines (tabs and line breaks become blanks):
//   server  <program>  <version>
//   pair    <sender>   <receiver>  <sender login>  <receiver login>  <sender listing>  <copy>
//           <reply>                                  (each flag ok or fail)
//   chmod   <program>  <ok|fail>   <reply>
// <reply> is the server's own reply behind a failure (or the reply to SITE CHMOD).

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

class TInteropResults {
public:
    void AddServer(const QString& program, const QString& version) {
        Add({"server", program, version});
    }
    void AddPair(const QString& sender, const QString& receiver, bool senderLogin,
                 bool receiverLogin, bool listing, bool copy, const QString& reply) {
        Add({"pair", sender, receiver, Flag(senderLogin), Flag(receiverLogin), Flag(listing),
             Flag(copy), reply});
    }
    void AddChmod(const QString& program, bool ok, const QString& reply) {
        Add({"chmod", program, Flag(ok), reply});
    }
    // Replaces the file at `path` as a whole; false when it cannot be written.
    bool Save(const QString& path) const {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(FLines.join(QLatin1Char('\n')).toUtf8() + '\n');
        return file.commit();
    }

private:
    static QString Flag(bool ok) { return ok ? QStringLiteral("ok") : QStringLiteral("fail"); }
    void Add(QStringList fields) {
        for (QString& f : fields) {
            f.replace(QLatin1Char('\t'), QLatin1Char(' '));
            f.replace(QLatin1Char('\r'), QLatin1Char(' '));
            f.replace(QLatin1Char('\n'), QLatin1Char(' '));
            f = f.trimmed();
        }
        FLines << fields.join(QLatin1Char('\t'));
    }
    QStringList FLines;
};
