#pragma once
// Where a command-line login's password comes from, since it never goes on the command line:
// the stored site, else the environment (ORVAFXP_PASSWORD), else the terminal, asked without
// echo.

#include <QString>

#include <functional>
#include <optional>

inline constexpr char kPasswordVariable[] = "ORVAFXP_PASSWORD";

struct TPasswordSources {
    // ORVAFXP_PASSWORD when it is set (an empty value counts as set).
    std::optional<QString> Environment;
    // Asks on the terminal with the prompt; nothing when there is no terminal or the input
    // ended. Unset: no terminal.
    std::function<std::optional<QString>(const QString& prompt)> AskTerminal;
};

// The sources of this process: the environment variable and the controlling terminal.
TPasswordSources ProcessPasswordSources();

// The password of a login for `who` ("user@host:port" or a site's name): `stored` when it is
// not empty, else the environment's, else the terminal's answer. Nothing when none has one;
// `emptyOk` (a stored site, which the window logs in with an empty password too) then gives
// the empty password instead.
std::optional<QString> ChoosePassword(const QString& stored, const QString& who, bool emptyOk,
                                      const TPasswordSources& sources);

// Reads one line from the controlling terminal with echo off, after writing `prompt` to it.
// Nothing when the process has no terminal.
std::optional<QString> ReadPasswordFromTerminal(const QString& prompt);
