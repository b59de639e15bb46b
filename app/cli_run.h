#pragma once
// The subcommands without a window: they run on a QCoreApplication over the same settings
// folder, stored sites and queue file as the window.

#include "app/cli_args.h"
#include "app/cli_password.h"
#include "app/startup.h"

#include <QByteArray>

#include <functional>

struct TCliContext {
    TSettingsLocation Location;
    TPasswordSources Passwords;
    // stdout and stderr; whether stderr is a terminal (the progress line) and how wide.
    std::function<void(const QByteArray&)> Out;
    std::function<void(const QByteArray&)> Err;
    bool ErrIsTerminal = false;
    int TerminalWidth = 80;
};

// Runs the parsed line; the exit code (kExitAllCopied, ...). Needs a QCoreApplication.
int RunCli(const TCliArgs& args, const TCliContext& context);

// The context of this process: its settings location for `args`, stdout, stderr, the
// terminal and the password sources. False with `error` when the settings folder cannot be made.
bool ProcessCliContext(const TCliArgs& args, TCliContext& context, QString& error);

// main()'s entry for a subcommand line: parses it, runs it, gives the exit code.
int CliMain(int argc, char* argv[]);
