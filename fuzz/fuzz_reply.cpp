// The control connection under arbitrary interleavings of calls and server replies, through
// the component's real receive loop and state table over a connection held in memory (the
// socket's memory link: the same notifications, no kernel round trip per step), with an
// oracle for the connection's rule: a crash, a sanitizer report or a broken rule is a finding.
//
// The input's first byte: bit 0 set, the harness answers the login itself (a plain login), so
// the script starts logged in. Then every byte is a step:
//   0x00-0x3F  call an operation (value % 14, table in Call)
//   0x40-0x7F  the server sends canned reply ((value - 0x40) % 18, table kReplies)
//   0x80-0xBF  the server sends the next (value & 0x3F) input bytes as they are
//   0xC0-0xFF  nothing (the component gets another turn)
// After the script the server answers every command still waiting, then closes.
//
// The oracle, while only canned replies were sent and ABOR was not used:
// - one command at a time: the component sends a command only when every earlier one (and the
//   greeting) has had its final reply;
// - order: the lines that start operations or are ungated commands go out in the order the
//   calls asked for them;
// - completions: no more completion events than accepted gated operations, no more site-to-site
//   events than such commands sent;
// - nothing stuck: when the server has answered everything and no listing waits for data, Busy
//   is clear; after the server's close the component is idle and not connected; after
//   Disconnect no event comes.
//
// clang-format off
// options: -max_len=512
// seed: \x01\x07\x46\x01\x41\x02\x45\x08\x47\x41\x41\x44
// seed: \x01\x00\x01\x42\x41\x04\x06\x40\x44\x46
// seed: \x01\x07\x01\x02\x46\x41\x45\x08\x47\x41\x41\x40\x44
// seed: \x00\x43\x48\x4f\x40\x49\x49\x46\x00\x41\x06\x46
// seed: \x01\x09\x49\x46\x0a\x4e\x05\x40\x4b\x44\x85\x32\x30\x30\x0d\x0a
// seed: \x01\x0c\x50\x0d\x41\x0c\x51\x0d\x4e
// clang-format on

#include "engine/ftp.h"
#include "engine/memorylink.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QHash>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "fuzz_reply";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// The command prefixes whose lines the checks count.
constexpr const char* kCountedPrefixes[] = {"TYPE I",     "PASV", "EPSV", "PORT 9,",
                                            "EPRT |1|9.", "RETR", "STOR"};

struct Reply {
    const char* text;
    bool final;
};
const Reply kReplies[18] = {
    {"150 opening\r\n", false},
    {"200 ok\r\n", true},
    {"211-status\r\n more\r\n211 end\r\n", true},
    {"220 hi\r\n", true},
    {"226 done\r\n", true},
    {"227 Entering Passive Mode (10,0,0,1,4,1)\r\n", true},
    {"250 ok\r\n", true},
    {"257 \"/caf\xe9\" here\r\n", true},
    {"331 pw\r\n", true},
    {"350 go on\r\n", true},
    {"425 no data\r\n", true},
    {"426 aborted\r\n", true},
    {"500 what\r\n", true},
    {"504 no\r\n", true},
    {"550 no\r\n", true},
    {"230 in\r\n", true},
    {"229 Entering Extended Passive Mode (|||6446|)\r\n", true},
    {"522 Network protocol not supported, use (1)\r\n", true},
};

// The events of the input that runs, for the report of a broken rule.
const QStringList* Trace = nullptr;

[[noreturn]] void Broken(const char* rule, const QStringList& wire) {
    std::fprintf(stderr, "RULE BROKEN: %s\n wire: %s\n", rule, qPrintable(wire.join(" | ")));
    std::fprintf(stderr, " events: %s\n", qPrintable(Trace->join(" | ")));
    std::abort();
}

class Harness {
public:
    Harness() {
        ftp.UseMemoryLink(&Link);
        ftp.SetListingStallMs(5);
        ftp.OnFtpNeedInfo = [](QObject*, TFtpInfoNeeded, QString& value) { value = "x"; };
        ftp.SetFtpServer("127.0.0.1");
        ftp.SetFtpPort(21);
        ftp.SetUserName("u");
        ftp.SetUserPassword("p");
        ftp.SetInitialDirectory("/start");
        // The oracle follows the PORT listing: a passive one's own PASV would read as the
        // PASV a call asked for.
        ftp.SetActiveListings(true);
        Record();
        Trace = &Events;
        ftp.Connect();
        Pump();
        ServerOpen = Link.ClientOpen();
    }

    void AutoLogin() {
        for (int round = 0; round < 12 && !Count("loggedin") && Open(); ++round) {
            if (Outstanding > 0 && Unanswered.empty())
                Send({"220 hi\r\n", true});
            else if (!Unanswered.empty())
                Send({Generic(Unanswered.front()), true});
            Pump();
        }
    }

    void Step(quint8 b, const uint8_t*& p, const uint8_t* end) {
        if (b < 0x40) {
            Call(b % 14);
        } else if (b < 0x80) {
            Send(kReplies[(b - 0x40) % 18]);
        } else if (b < 0xC0) {
            const qsizetype n = std::min<qsizetype>(b & 0x3F, end - p);
            Raw(QByteArray(reinterpret_cast<const char*>(p), n));
            p += n;
        }
        Pump();
        CheckCounts();
    }

    // Replies stop: every waiting command gets an answer, then the server closes.
    void Finish() {
        for (int round = 0; round < 40 && Open(); ++round) {
            if (!Unanswered.empty())
                Send({Generic(Unanswered.front()), true});
            else if (Outstanding > 0 && ModelValid)
                Send({"220 hi\r\n", true});
            else
                break;
            Pump();
        }
        ReadCommands(true);
        CheckCounts();
        if (ModelValid && Open() && !ListSent && Unanswered.empty() && Outstanding == 0 &&
            ftp.Busy())
            Broken("Busy with every command answered", Wire);
        if (ServerOpen) {
            Link.PeerClose();
            ServerOpen = false;
        }
        for (int i = 0; i < 4; ++i)
            Pump();
        if (ftp.Busy() || ftp.Connected())
            Broken("busy or connected after the server closed", Wire);
        const qsizetype before = Events.size();
        ftp.Disconnect();
        Pump();
        if (Events.size() != before)
            Broken("an event after Disconnect", Wire);
    }

private:
    void Record() {
        auto note = [this](const char* name) {
            return [this, name](QObject*) { Event(QString::fromLatin1(name)); };
        };
        ftp.OnLoggedIn = note("loggedin");
        ftp.OnDirectoryChanged = note("done");
        ftp.OnDirectoryCreated = note("done");
        ftp.OnDirectoryDeleted = note("done");
        ftp.OnFileDeleted = note("done");
        ftp.OnListingDone = note("done");
        ftp.OnFileRenamed = note("done");
        ftp.OnTransType = note("transtype");
        ftp.OnPasvPort = note("pasvport");
        ftp.OnPasvComplete = note("transfer");
        ftp.OnPasvError = note("transfer");
        ftp.OnPasvMode = [this](QObject*, const QString&) { Event(QStringLiteral("pasvmode")); };
        ftp.OnFtpReady = note("ready");
        ftp.OnFtpQuit = note("quit");
        static const bool trace = qEnvironmentVariableIsSet("FUZZ_TRACE");
        ftp.OnFtpInfo = [this](QObject*, FtpInfo info, const QString& text) {
            if (trace)
                std::fprintf(stderr, "  info %d %s\n", int(info), qPrintable(text.trimmed()));
            if (info == fiSent)
                SentSinceRead = true;
            else if (info != fiReceived)
                Event(QStringLiteral("info %1").arg(int(info)));
        };
    }

    void Call(int which) {
        static const char* const lines[] = {"STAT",     "TYPE I",
                                            "PASV",     "PORT 9,9,9,9,9,9",
                                            "RETR f",   "STOR g",
                                            "CWD /pub", "MKD d",
                                            "PWD",      "RNFR a",
                                            "DELE x",   "ABOR",
                                            "EPSV",     "EPRT |1|9.9.9.9|2121|"};
        const bool gated = which >= 6 && which <= 10;
        const bool wasBusy = ftp.Busy();
        const bool connected = ftp.Connected();
        switch (which) {
        case 0:
            ftp.Quote("STAT");
            break;
        case 1:
            ftp.SetTransferType(true);
            break;
        case 2:
            ftp.SendPasv();
            break;
        case 3:
            ftp.SendPort("9,9,9,9,9,9");
            break;
        case 4:
            ftp.SendRetr("f");
            break;
        case 5:
            ftp.SendStor("g");
            break;
        case 6:
            ftp.ChangeDirectory("/pub");
            break;
        case 7:
            ftp.MakeDirectory("d");
            break;
        case 8:
            ftp.ListDirectory(true);
            break;
        case 9:
            ftp.RenameFile("a", "b");
            break;
        case 10:
            ftp.DeleteFile("x");
            break;
        case 11:
            ftp.SendAbort();
            return;
        case 12:
            ftp.SendEpsv();
            break;
        default:
            ftp.SendEprt("|1|9.9.9.9|2121|");
            break;
        }
        if (gated) {
            if (connected && !wasBusy) {
                if (!ftp.Busy())
                    Broken("accepted gated operation without Busy", Wire);
                ++Accepted;
                Asked << lines[which];
            } else if (ftp.Busy() != wasBusy) {
                Broken("refused gated operation changed Busy", Wire);
            }
        } else if (connected) {
            Asked << lines[which];
        }
    }

    void Send(const Reply& reply) {
        if (!ServerOpen)
            return;
        Write(reply.text);
        if (reply.final && Outstanding > 0) {
            --Outstanding;
            if (!Unanswered.empty())
                Unanswered.pop_front();
        }
    }

    void Raw(const QByteArray& bytes) {
        if (!ServerOpen || bytes.isEmpty())
            return;
        ModelValid = false; // the harness no longer knows which replies are final
        Write(bytes);
    }

    void Write(const QByteArray& bytes) {
        if (!Link.ClientOpen()) {
            ServerOpen = false; // the component closed: a socket's send would fail
            return;
        }
        Link.PeerSend(bytes);
    }

    bool Open() const { return ServerOpen; }

    // Lets the component run until it has nothing left to do, reading what it sends.
    void Pump() {
        for (int quiet = 0, rounds = 0; quiet < 2 && rounds < 64; ++rounds) {
            const bool worked =
                QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
            const bool read = ReadCommands();
            quiet = worked || read ? 0 : quiet + 1;
        }
    }

    // Reads only after the component reported a line sent (or when it may have closed).
    bool ReadCommands(bool always = false) {
        if (!ServerOpen || (!SentSinceRead && !always))
            return false;
        SentSinceRead = false;
        const QByteArray sent = Link.TakeSent();
        Pending.append(sent);
        qsizetype cut;
        while ((cut = Pending.indexOf("\r\n")) >= 0) {
            Command(QString::fromLatin1(Pending.left(cut)));
            Pending.remove(0, cut + 2);
        }
        if (!Link.ClientOpen()) {
            ServerOpen = false; // the component's close, as recv() giving 0 tells it
            return true;
        }
        return !sent.isEmpty();
    }

    void Command(const QString& line) {
        Wire << line;
        for (const char* prefix : kCountedPrefixes)
            if (line.startsWith(QLatin1String(prefix)))
                ++SentCounts[QLatin1String(prefix)];
        if (line == QLatin1String("ABOR"))
            ModelValid = false;
        if (line.startsWith(QLatin1String("LIST")))
            ListSent = true;
        if (ModelValid && Outstanding != 0)
            Broken("a command sent while another waits", Wire);
        ++Outstanding;
        Unanswered.push_back(line);
        // The login's own CWD goes to InitialDirectory, which a ChangeDirectory asked for
        // meanwhile has set already: it is no line of the calls.
        if (line == QLatin1String("SYST"))
            LoginCwdDue = true;
        if (LoginCwdDue && line.startsWith(QLatin1String("CWD "))) {
            LoginCwdDue = false;
            return;
        }
        if (Asked.contains(line)) {
            const qsizetype i = WireAsked.size();
            if (i >= Asked.size() || Asked.at(i) != line)
                Broken("commands out of the order asked", Wire);
            WireAsked << line;
        }
    }

    // Counted as they come: the checks run after every step.
    void Event(const QString& name) {
        Events << name;
        ++EventCounts[name];
    }
    int Count(const char* event) const { return EventCounts.value(QLatin1String(event)); }
    int Sent(const char* prefix) const { return SentCounts.value(QLatin1String(prefix)); }

    void CheckCounts() const {
        if (!ModelValid)
            return; // raw bytes may hold lines the harness cannot follow
        if (Count("done") > Accepted)
            Broken("more completions than operations", Wire);
        if (Count("transtype") > Sent("TYPE I"))
            Broken("more OnTransType than TYPE I", Wire);
        if (Count("pasvmode") > Sent("PASV") + Sent("EPSV"))
            Broken("more OnPasvMode than PASV and EPSV", Wire);
        if (Count("pasvport") > Sent("PORT 9,") + Sent("EPRT |1|9."))
            Broken("more OnPasvPort than PORT and EPRT", Wire);
        if (Count("transfer") > Sent("RETR") + Sent("STOR"))
            Broken("more transfer outcomes than STOR and RETR", Wire);
        if (Count("loggedin") > 1)
            Broken("two logins", Wire);
    }

    // A plain answer to a command, for the login and for the end of the script.
    static QByteArray Generic(const QString& line) {
        const QString word = line.section(QLatin1Char(' '), 0, 0);
        if (word == QLatin1String("USER"))
            return "331 pw\r\n";
        if (word == QLatin1String("PASS"))
            return "230 in\r\n";
        if (word == QLatin1String("SYST"))
            return "215 UNIX Type: L8\r\n";
        if (word == QLatin1String("REST") || word == QLatin1String("RNFR"))
            return "350 go on\r\n";
        if (word == QLatin1String("PWD"))
            return "257 \"/\" here\r\n";
        if (word == QLatin1String("LIST"))
            return "550 no listing\r\n";
        if (word == QLatin1String("PASV"))
            return "227 Entering Passive Mode (10,0,0,1,4,1)\r\n";
        return "200 ok\r\n";
    }

    TMemoryLink Link;
    TFtp ftp;
    bool ServerOpen = false;
    QByteArray Pending;
    QStringList Wire;
    QStringList Asked;
    QStringList WireAsked;
    QStringList Events;
    QHash<QString, int> EventCounts;
    QHash<QString, int> SentCounts;
    std::deque<QString> Unanswered;
    int Outstanding = 1; // the greeting
    int Accepted = 0;
    bool ModelValid = true;
    bool ListSent = false;
    bool LoginCwdDue = false;
    bool SentSinceRead = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    if (size < 1)
        return 0;
    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    Harness h;
    if (data[0] & 1)
        h.AutoLogin();
    while (p < end) {
        const quint8 b = *p++;
        h.Step(b, p, end);
    }
    h.Finish();
    return 0;
}
