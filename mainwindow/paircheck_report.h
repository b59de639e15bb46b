#pragma once
// What a pair check found, and the one text that tells the user: which way round two servers
// copy site to site, or which server refused what and the setting that allows it.

#include <QList>
#include <QString>

// The server programs whose setting for site-to-site copies the report can name.
enum class TServerProgram { Unknown, Vsftpd, Proftpd, PureFtpd, Pyftpdlib };

// The program a server's own words name: its greeting, SYST and FEAT lines, or a reply only
// that program gives ("425 Security: Bad IP connecting."). Unknown when nothing does.
TServerProgram RecognizeServer(const QString& serverText);
QString ServerProgramName(TServerProgram program);

// How a probe's data link between the two servers was set up.
enum class TProbeLink {
    Plain,     // neither server on TLS
    Protected, // both on TLS, one of them the TLS client of the link ("SSCN ON")
    Clear,     // TLS logins, clear data ("PROT C")
};

// One probe: `PassiveSide` (0 the first server, 1 the second) took PASV, the other PORT.
struct TPairProbe {
    int PassiveSide = 0;
    TProbeLink Link = TProbeLink::Plain;
    bool Worked = false;
    // The server that refused (-1: none, or not known), what it refused ("PORT", "PASV", "the
    // data connection", "SSCN ON", ...) and its reply; an empty reply: it stayed silent.
    int RefusingSide = -1;
    QString Refused;
    QString Reply;
};

struct TPairCheckResult {
    QString Names[2]; // "left (127.0.0.2)": how the texts name each server
    TServerProgram Programs[2] = {TServerProgram::Unknown, TServerProgram::Unknown};
    QString NotProbed;  // why nothing was probed (a server did not log in, ...)
    QString Unfinished; // why the probes after the last one in Probes were not made
    QList<TPairProbe> Probes;
    QString TempName;                    // the probe file's name on the passive servers
    bool LeftBehind[2] = {false, false}; // it could not be deleted there
    bool NotRemembered = false;          // the settings file could not be written
    // The first probe that worked over a protected or plain link, else the first that worked
    // over clear data; nullptr when none did.
    const TPairProbe* FirstWorking() const;
};

// The setting that lets `program` take a site-to-site data connection: as the active server
// (a PORT naming another host than the client's) or as the passive one (a connection from
// another host to its passive port). Empty for Unknown.
QString ForeignAddressSetting(TServerProgram program, bool passive);

// The report: the way that works (and whether over a protected link), then every refusal with
// the server, what it refused, its reply and the setting that allows it; a note of a probe file
// left behind.
QString PairCheckReport(const TPairCheckResult& result);
