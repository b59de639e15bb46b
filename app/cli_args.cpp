/*
 * Turns the argument list into a TCliArgs, or into an Error text saying why the line cannot run.
 * ParseCliArgs leads: SplitLine sorts the arguments into words, flags and option values,
 * FindCommand looks the words up in kCommands, ApplyFlags checks the flags against the row found,
 * and the counts of words and fingerprints are checked last. Each step relies on the one before,
 * and the first error ends the parse. IsCliInvocation makes a separate, rougher scan that only
 * decides between window and command line.
 */
#include "app/cli_args.h"

#include <QRegularExpression>

namespace {

const QString kSettingsDir = QStringLiteral("--settings-dir");
const QString kAcceptFingerprint = QStringLiteral("--accept-fingerprint");

// One row holds what the parser needs to know about a command. Words is the exact number of
// positional words after the command's own name, so 0 means that nothing may follow.
struct TCommandShape {
    const char* First;
    const char* Second; // nullptr: a one-word command
    TCliCommand Command;
    int Words;
    bool TakesMirrorOptions;
    bool TakesFingerprints;
};

// Searched from the top. A row without a Second matches whatever word comes next, so a two-word
// command sharing its First with such a row would have to stand above it.
const TCommandShape kCommands[] = {
    {"copy", nullptr, TCliCommand::Copy, 2, false, true},
    {"mirror", nullptr, TCliCommand::Mirror, 2, true, true},
    {"check", nullptr, TCliCommand::Check, 2, false, true},
    {"queue", "list", TCliCommand::QueueList, 0, false, false},
    {"queue", "run", TCliCommand::QueueRun, 0, false, true},
    {"sites", "list", TCliCommand::SitesList, 0, false, false},
};

// Options that carry a value: the value of "--opt VALUE" or "--opt=VALUE".
bool TakeValue(const QStringList& args, int& i, const QString& option, QString& value,
               bool& matched) {
    const QString& arg = args.at(i);
    // The return value and `matched` together give three outcomes: true with a value taken, false
    // with `matched` set for an option at the end of the line without its value, and false with
    // `matched` clear for some other argument.
    matched = false;
    if (arg == option) {
        matched = true;
        if (i + 1 >= args.size())
            return false;
        // Moves the caller's loop index onto the value, so that it is not read again as a word.
        // The value is taken even if it starts with "-": in "--settings-dir --json" the folder is
        // "--json".
        value = args.at(++i);
        return true;
    }
    // The "=" belongs to the prefix, so a longer name such as "--settings-dirs" does not match.
    // For "--settings-dir=/tmp/x" the option has 14 characters and the value starts at index 15;
    // nothing after the "=" gives an empty value.
    if (arg.startsWith(option + u'=')) {
        matched = true;
        value = arg.mid(option.size() + 1);
        return true;
    }
    return false;
}

// The arguments sorted by kind, before any command is known. With Error set the scan stopped
// early, and the other fields hold only what stood before the faulty option.
struct TSplitLine {
    QStringList Words;
    QStringList Flags; // options without a value, as typed
    QString SettingsDir;
    bool SettingsDirGiven = false;
    QStringList Fingerprints;
    QString Error;
};

TSplitLine SplitLine(const QStringList& args) {
    TSplitLine line;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A lone "-" counts as a word, and after "--" everything does, so a name that starts with
        // "-" can still be given.
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            line.Words << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        bool matched = false;
        QString value;
        // The second `matched` catches the option whose value is missing: TakeValue returned
        // false, but the argument must not fall through to the flags.
        if (TakeValue(args, i, kSettingsDir, value, matched) || matched) {
            if (!matched || value.isEmpty()) {
                line.Error = QStringLiteral("--settings-dir needs a folder");
                return line;
            }
            // A repeated --settings-dir replaces the earlier one, whereas fingerprints add up in
            // the order typed.
            line.SettingsDir = value;
            line.SettingsDirGiven = true;
            continue;
        }
        if (TakeValue(args, i, kAcceptFingerprint, value, matched) || matched) {
            // A missing value is still empty here and normalizes to empty, so one check covers
            // both a missing and a malformed fingerprint.
            const QString normalized = NormalizedFingerprint(value);
            if (normalized.isEmpty()) {
                line.Error = QStringLiteral("--accept-fingerprint needs a SHA-256 fingerprint "
                                            "(64 hex digits), not '%1'")
                                 .arg(value);
                return line;
            }
            line.Fingerprints << normalized;
            continue;
        }
        // Kept without judging it: whether a flag is allowed depends on the command, which may
        // come later in the line.
        line.Flags << arg;
    }
    return line;
}

// Needs at least one word, which ParseCliArgs checks first. The pointer returned leads into the
// static table and stays valid; nullptr comes with `error` filled.
const TCommandShape* FindCommand(const QStringList& words, QString& error) {
    for (const TCommandShape& shape : kCommands) {
        if (words.at(0) != QLatin1String(shape.First))
            continue;
        if (shape.Second == nullptr)
            return &shape;
        if (words.size() >= 2 && words.at(1) == QLatin1String(shape.Second))
            return &shape;
    }
    // Reached by a known first word too, when its second is missing or wrong, as in "queue stop";
    // the message then names the choices. These texts do not come from kCommands and have to
    // follow it by hand.
    if (words.at(0) == QLatin1String("queue"))
        error = QStringLiteral("'queue' takes 'list' or 'run'");
    else if (words.at(0) == QLatin1String("sites"))
        error = QStringLiteral("'sites' takes 'list'");
    else
        error = QStringLiteral("unknown command '%1'").arg(words.at(0));
    return nullptr;
}

// Applies the flags to `args`; false with Error filled for one the command does not take.
bool ApplyFlags(const QStringList& flags, const TCommandShape& shape, TCliArgs& args) {
    // Flags ahead of a refused one stay set in `args`, so the result counts only when true is
    // returned. Repeating a flag changes nothing.
    for (const QString& flag : flags) {
        if (flag == QLatin1String("--json")) {
            args.Json = true;
        } else if (shape.TakesMirrorOptions && flag == QLatin1String("--dry-run")) {
            args.DryRun = true;
        } else if (shape.TakesMirrorOptions && flag == QLatin1String("--delete")) {
            args.Delete = true;
        } else if (shape.TakesMirrorOptions && flag == QLatin1String("--newer")) {
            args.Newer = true;
        } else {
            args.Error = QStringLiteral("unknown option '%1' for '%2'")
                             .arg(flag, QString::fromLatin1(shape.First));
            return false;
        }
    }
    return true;
}

} // namespace

// Looks for the first argument that is neither an option nor the value of a listed option.
// "-platform offscreen" therefore opens the window, while "--settings-dir /tmp copy a b" is a
// command.
bool IsCliInvocation(const QStringList& arguments) {
    // The window's own options that take a value, Qt's included ("-platform offscreen").
    static const QStringList kValueOptions = {QStringLiteral("settings-dir"),
                                              QStringLiteral("platform"),
                                              QStringLiteral("platformpluginpath"),
                                              QStringLiteral("platformtheme"),
                                              QStringLiteral("plugin"),
                                              QStringLiteral("display"),
                                              QStringLiteral("style"),
                                              QStringLiteral("stylesheet"),
                                              QStringLiteral("session"),
                                              QStringLiteral("geometry"),
                                              QStringLiteral("qwindowgeometry"),
                                              QStringLiteral("title"),
                                              QStringLiteral("qwindowtitle"),
                                              QStringLiteral("qwindowicon")};
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        QString bare = arg;
        // Removes every leading dash, so "-platform" and "--platform" are the same entry. The form
        // "--style=x" is not found in the list, which is right: its value is no separate argument
        // to skip.
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (arg.startsWith(u'-') && kValueOptions.contains(bare)) {
            ++i;
            continue;
        }
        if (arg == QLatin1String("--"))
            return i + 1 < arguments.size();
        if (!arg.startsWith(u'-'))
            return true;
    }
    return false;
}

// Callers have to look at Error before using the rest: Command and Words may already be filled
// when a later check fails.
TCliArgs ParseCliArgs(const QStringList& arguments) {
    TCliArgs args;
    const TSplitLine line = SplitLine(arguments);
    // Copied ahead of the error check, so a settings folder read before the fault is still
    // reported.
    args.SettingsDir = line.SettingsDir;
    args.SettingsDirGiven = line.SettingsDirGiven;
    args.AcceptFingerprints = line.Fingerprints;
    if (!line.Error.isEmpty()) {
        args.Error = line.Error;
        return args;
    }
    // Help wins over unknown commands, flags and wrong word counts; only a bad value option is
    // reported before it.
    if (line.Flags.contains(QStringLiteral("--help")) ||
        line.Flags.contains(QStringLiteral("-h")) ||
        (!line.Words.isEmpty() && line.Words.at(0) == QLatin1String("help"))) {
        args.Command = TCliCommand::Help;
        return args;
    }
    if (line.Words.isEmpty()) {
        args.Error = QStringLiteral("no command given");
        return args;
    }
    const TCommandShape* shape = FindCommand(line.Words, args.Error);
    if (shape == nullptr)
        return args;
    args.Command = shape->Command;
    if (!ApplyFlags(line.Flags, *shape, args))
        return args;
    // Drops the command's own name: "copy a b" leaves "a", "b", and "queue list" leaves nothing.
    args.Words = line.Words.mid(shape->Second == nullptr ? 1 : 2);
    const QString name = shape->Second == nullptr
                             ? QString::fromLatin1(shape->First)
                             : QStringLiteral("%1 %2").arg(QLatin1String(shape->First),
                                                           QLatin1String(shape->Second));
    // The count must match exactly: "copy a b c" leaves three words where the row has 2, giving
    // "'copy' takes 2 words, 3 given".
    if (args.Words.size() != shape->Words) {
        args.Error = shape->Words == 0 ? QStringLiteral("'%1' takes no further words").arg(name)
                                       : QStringLiteral("'%1' takes %2 words, %3 given")
                                             .arg(name)
                                             .arg(shape->Words)
                                             .arg(args.Words.size());
        return args;
    }
    // Refused rather than ignored for the commands whose row takes no fingerprints. For the others
    // two is the limit, as the position tells source from target.
    if (!shape->TakesFingerprints && !args.AcceptFingerprints.isEmpty())
        args.Error =
            QStringLiteral("'%1' makes no login: --accept-fingerprint has no use").arg(name);
    else if (args.AcceptFingerprints.size() > 2)
        args.Error = QStringLiteral("--accept-fingerprint is given at most twice (source, target)");
    return args;
}

// Gives one spelling for all accepted forms, so that fingerprints can be compared as plain
// strings; SplitLine stores only this form.
QString NormalizedFingerprint(const QString& typed) {
    QString hex = typed.trimmed();
    if (hex.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive))
        hex = hex.mid(7);
    // Colons go wherever they stand, so their positions are not checked; only the 64 digits left
    // over count.
    hex.remove(u':');
    static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!kHex.match(hex).hasMatch())
        return {};
    hex = hex.toUpper();
    QStringList pairs;
    // 64 digits make 32 pairs, and with 31 colons a text of 95 characters: "ab12..." becomes
    // "AB:12:...".
    for (int i = 0; i < hex.size(); i += 2)
        pairs << hex.mid(i, 2);
    return pairs.join(u':');
}

// Fixed text, not built from kCommands: a new command, option or exit code has to be added here as
// well.
QString CliUsageText() {
    return QStringLiteral(
        "Commands (no window; without a command the window opens):\n"
        "  orvafxp copy SRC DST          copy a file or a folder tree from SRC to DST\n"
        "  orvafxp mirror SRC DST [--dry-run] [--delete] [--newer]\n"
        "                                make the folder DST equal to the folder SRC: what\n"
        "                                is missing or different is copied (--newer: only\n"
        "                                what is newer), what DST has more is deleted only\n"
        "                                with --delete; --dry-run prints the plan only\n"
        "  orvafxp check SITE SITE       test whether and which way round the two servers\n"
        "                                copy site to site (in the SITE folders)\n"
        "  orvafxp queue list            the transfer queue's items\n"
        "  orvafxp queue run             run the waiting items of the queue\n"
        "  orvafxp sites list            the stored sites\n"
        "SRC, DST, SITE: 'Site Name:/path' for a stored site, or ftp://user@host:port/path,\n"
        "  ftps://... (explicit TLS), ftps-implicit://... (implicit TLS). A DST ending in '/'\n"
        "  is the folder SRC goes into. A password never goes on the command line: it comes\n"
        "  from the stored site, else from ORVAFXP_PASSWORD, else it is asked on the terminal.\n"
        "Options:\n"
        "  --settings-dir DIR            the settings folder (sites, queue, transfer log)\n"
        "  --json                        one JSON object per event on stdout\n"
        "  --accept-fingerprint SHA256   take a server certificate not yet trusted; given\n"
        "                                twice: the source's, then the target's\n"
        "Exit codes: 0 all copied, 1 some failed, 2 usage error, 3 could not connect or log "
        "in.\n");
}
