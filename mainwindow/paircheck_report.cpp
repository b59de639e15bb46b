/*
 * Turns the outcome of a pair check into text for the user, and recognises server programs from
 * what they say. RecognizeServer supplies the program stored for each side; PairCheckReport later
 * walks the probes, and for each failed one RefusalLine names the way tried and the refusal, while
 * Advice looks up the setting that would allow it. The functions keep no state and work from their
 * arguments alone. Sides are 0 and 1 throughout and index the result's arrays, so the other side
 * is 1 minus the side.
 */
#include "mainwindow/paircheck_report.h"

namespace {

// The text must be in lower case, because it is searched for in lowered server text; a capital in
// it would never match.
struct TProgramMark {
    const char* text;
    TServerProgram program;
};

// Greetings: "220 (vsFTPd 3.0.3)", "220 ProFTPD Server (...)", "220---------- Welcome to
// Pure-FTPd [privsep] [TLS] ----------", "220 pyftpdlib 1.5.7 ready."; refusals only one program
// words this way: vsftpd's "425 Security: Bad IP connecting.", pure-ftpd's "500 I won't open a
// connection to 127.0.0.3 (only to 127.0.0.1)", pyftpdlib's "501 Rejected data connection to
// foreign address 127.0.0.3:2121.".
constexpr TProgramMark kMarks[] = {
    {"vsftpd", TServerProgram::Vsftpd},
    {"proftpd", TServerProgram::Proftpd},
    {"pure-ftpd", TServerProgram::PureFtpd},
    {"pyftpdlib", TServerProgram::Pyftpdlib},
    {"security: bad ip connecting", TServerProgram::Vsftpd},
    {"i won't open a connection to", TServerProgram::PureFtpd},
    {"data connection to foreign address", TServerProgram::Pyftpdlib},
    {"data connection from foreign address", TServerProgram::Pyftpdlib},
};

// Each text starts with a space because it is glued straight onto WayText; a plain link adds
// nothing to the sentence.
QString LinkText(TProbeLink link) {
    switch (link) {
    case TProbeLink::Protected:
        return QStringLiteral(" over a protected data link (SSCN)");
    case TProbeLink::Clear:
        return QStringLiteral(" over clear data (PROT C)");
    case TProbeLink::Plain:
        break;
    }
    return {};
}

// With names "left" and "right" and PassiveSide 1 this gives "the right server passive, the left
// server connecting to it".
QString WayText(const TPairCheckResult& result, const TPairProbe& probe) {
    return QStringLiteral("the %1 server passive, the %2 server connecting to it")
        .arg(result.Names[probe.PassiveSide], result.Names[1 - probe.PassiveSide]);
}

// "port_promiscuous=YES" is what allows it when the active server refused the PORT, or when
// the passive server's refusal is about the connection the other one made.
QString Advice(const TPairCheckResult& result, const TPairProbe& probe) {
    // RefusingSide must be 0 or 1 here, as it indexes Programs below; RefusalLine returns before
    // this call when it is negative. With PassiveSide 1 and RefusingSide 0 this is false, so
    // vsftpd gets its PORT setting.
    const bool passive = probe.RefusingSide == probe.PassiveSide;
    // These strings must equal the ones TPairCheck passes to FailProbe; rewording one there
    // silently loses the advice. Other refusals, such as of PASV or STOR, get none, since the
    // settings named here concern foreign addresses only.
    const bool foreign = probe.Refused == QLatin1String("PORT") ||
                         probe.Refused == QLatin1String("EPRT") ||
                         probe.Refused == QLatin1String("the data connection");
    if (!foreign)
        return {};
    const TServerProgram program = result.Programs[probe.RefusingSide];
    const QString setting = ForeignAddressSetting(program, passive);
    if (setting.isEmpty())
        return QStringLiteral(" The server program is not known here: look in its manual for "
                              "the setting that allows site-to-site (FXP) %1.")
            .arg(passive ? QStringLiteral("connections to its passive port from another host")
                         : QStringLiteral("PORT commands naming another host"));
    return QStringLiteral(" %1 allows it with %2.").arg(ServerProgramName(program), setting);
}

QString RefusalLine(const TPairCheckResult& result, const TPairProbe& probe) {
    QString line =
        QStringLiteral("- With %1%2: ").arg(WayText(result, probe), LinkText(probe.Link));
    // A negative side means no single server is to blame: Refused then holds the whole reason, and
    // there is no name to look up.
    if (probe.RefusingSide < 0)
        return line + probe.Refused + QLatin1Char('.');
    line += QStringLiteral("the %1 server ").arg(result.Names[probe.RefusingSide]);
    // An empty reply reads "left PORT unanswered", otherwise the server's words are quoted. Both
    // values go into one arg call, so a "%1" inside a reply is not taken for a placeholder.
    if (probe.Reply.isEmpty())
        line += QStringLiteral("left %1 unanswered").arg(probe.Refused);
    else
        line += QStringLiteral("refused %1 (\"%2\")").arg(probe.Refused, probe.Reply.trimmed());
    return line + QLatin1Char('.') + Advice(result, probe);
}

} // namespace

TServerProgram RecognizeServer(const QString& serverText) {
    const QString text = serverText.toLower();
    // The first match in table order wins, so a program's name counts before the refusal wordings
    // further down. "220 (vsFTPd 3.0.3)" is lowered and matches "vsftpd" at once.
    for (const TProgramMark& mark : kMarks) {
        if (text.contains(QLatin1String(mark.text)))
            return mark.program;
    }
    return TServerProgram::Unknown;
}

QString ServerProgramName(TServerProgram program) {
    switch (program) {
    case TServerProgram::Vsftpd:
        return QStringLiteral("vsftpd");
    case TServerProgram::Proftpd:
        return QStringLiteral("ProFTPD");
    case TServerProgram::PureFtpd:
        return QStringLiteral("Pure-FTPd");
    case TServerProgram::Pyftpdlib:
        return QStringLiteral("pyftpdlib");
    case TServerProgram::Unknown:
        break;
    }
    return QStringLiteral("an unknown server program");
}

// Only vsftpd has a separate setting for each role; the others ignore `passive`. An empty result
// tells Advice to point to the server's manual instead.
QString ForeignAddressSetting(TServerProgram program, bool passive) {
    switch (program) {
    case TServerProgram::Vsftpd:
        return passive ? QStringLiteral("\"pasv_promiscuous=YES\" in vsftpd.conf")
                       : QStringLiteral("\"port_promiscuous=YES\" in vsftpd.conf");
    case TServerProgram::Proftpd:
        return QStringLiteral("\"AllowForeignAddress on\" in proftpd.conf");
    case TServerProgram::PureFtpd:
        return QStringLiteral("its FXP option: -w (AllowUserFXP yes) for logged-in users, -W "
                              "(AllowAnonymousFXP yes) for anonymous ones");
    case TServerProgram::Pyftpdlib:
        return QStringLiteral("\"permit_foreign_addresses = True\" on its FTP handler");
    case TServerProgram::Unknown:
        break;
    }
    return {};
}

// Prefers a working way that is not over clear data, and falls back on the first clear one. If
// Protected fails, then Clear works, then Protected works the other way round, the third probe is
// returned. The pointer refers into Probes and is valid only while that list is unchanged; it is
// null when nothing worked.
const TPairProbe* TPairCheckResult::FirstWorking() const {
    const TPairProbe* clear = nullptr;
    for (const TPairProbe& probe : Probes) {
        if (!probe.Worked)
            continue;
        if (probe.Link != TProbeLink::Clear)
            return &probe;
        if (clear == nullptr)
            clear = &probe;
    }
    return clear;
}

QString PairCheckReport(const TPairCheckResult& result) {
    // No probe outcome is worth telling in this case, so the reason is the whole report.
    if (!result.NotProbed.isEmpty())
        return QStringLiteral("Site-to-site test not made: ") + result.NotProbed;
    QStringList lines;
    if (const TPairProbe* working = result.FirstWorking()) {
        lines << QStringLiteral("Site-to-site copies work with %1%2. The next copy between "
                                "these logins goes this way.")
                     .arg(WayText(result, *working), LinkText(working->Link));
        if (working->Link == TProbeLink::Clear)
            lines << QStringLiteral("A copy goes over clear data only where both sites allow "
                                    "it.");
    } else if (result.Unfinished.isEmpty()) {
        // Said only when every planned way was tried; an unfinished check gets the weaker sentence
        // below.
        lines << QStringLiteral("No site-to-site copy works between these servers.");
    } else {
        lines << QStringLiteral("None of the ways tried works.");
    }
    // Failed ways are listed even when another one works, in the order they were tried.
    QStringList refusals;
    for (const TPairProbe& probe : result.Probes) {
        if (!probe.Worked)
            refusals << RefusalLine(result, probe);
    }
    if (!refusals.isEmpty())
        lines << QStringLiteral("Refused:") << refusals;
    if (!result.Unfinished.isEmpty())
        lines << QStringLiteral("Not every way was tried: ") + result.Unfinished + QLatin1Char('.');
    if (result.NotRemembered)
        lines << QStringLiteral("The result could not be remembered: the settings folder cannot "
                                "be written.");
    // The sides are independent, since each server may have been the passive one and received the
    // file; both can get a line.
    for (int side = 0; side < 2; ++side) {
        if (result.LeftBehind[side])
            lines << QStringLiteral("The test file %1 could not be deleted on the %2 server.")
                         .arg(result.TempName, result.Names[side]);
    }
    return lines.join(QLatin1Char('\n'));
}
