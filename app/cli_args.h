#pragma once
// The command line of the subcommands that run without a window ("orvafxp copy SRC DST", ...):
// which command, its words and its options, decided without touching a file or a server.

#include <QString>
#include <QStringList>

enum class TCliCommand {
    Window, // no subcommand: the window opens as it always did
    Help,   // "orvafxp help", or --help after a subcommand
    Copy,
    Mirror,
    Check,
    QueueList,
    QueueRun,
    SitesList,
};

struct TCliArgs {
    TCliCommand Command = TCliCommand::Window;
    QStringList Words; // the subcommand's own positional words (SRC DST, SITE SITE)
    QString SettingsDir;
    bool SettingsDirGiven = false;
    bool Json = false;
    bool DryRun = false;
    bool Delete = false;
    bool Newer = false;
    // --accept-fingerprint, in the order given: one names the certificate of every login that
    // has none stored; two name the source's and then the target's.
    QStringList AcceptFingerprints;
    QString Error; // why the line cannot be run (exit 2); empty when it can
};

// Exit codes of the subcommands.
inline constexpr int kExitAllCopied = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoConnection = 3;

// Whether the arguments (without the program's name) start a subcommand: the first word that
// is neither an option nor the value of --settings-dir does not begin with "-".
bool IsCliInvocation(const QStringList& arguments);
// The arguments (without the program's name) as a subcommand's line. An unknown command or
// option, a missing or extra word, or an option the command does not take fills Error.
TCliArgs ParseCliArgs(const QStringList& arguments);

// A fingerprint as typed (hex, with or without colons, any case) in the form the engine compares
// ("AB:CD:..."), or empty when it is no SHA-256 fingerprint.
QString NormalizedFingerprint(const QString& typed);

// The text of "orvafxp help": the subcommands, the options and the exit codes.
QString CliUsageText();
