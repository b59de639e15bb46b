#pragma once
// How the program starts: its command line and where its two settings files live.

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The options the command line gives; --help and --version are handled by the parser itself.
struct TStartOptions {
    QString SettingsDir; // --settings-dir DIR; empty for the usual places
    QString Error;       // why the command line cannot be used; empty when it can
};

// Adds --settings-dir DIR, --help and --version to the parser, with the program's description.
void AddStartOptions(QCommandLineParser& parser);
// The line asks only for --help or --version, which the parser answers and ends on.
bool AnswersWithoutWindow(const QStringList& arguments);
// The options of a parser that has processed the command line.
TStartOptions StartOptionsFrom(const QCommandLineParser& parser);

struct TSettingsLocation {
    QString SettingsPath; // orvafxp.ini
    QString SiteListPath; // orvaftp.ini, the sibling client's file
};

// Whether the executable sits in an installed layout: the program's desktop entry is where the
// install puts it, seen from the executable's folder (../share/applications/orvafxp.desktop).
bool InstalledLayout(const QString& executableFolder);

// Where the settings files are for this start. With a settings folder both files are in it, so
// nothing outside it is read or written. An installed program keeps them in the user's
// configuration folder; a program run where it was built keeps orvafxp.ini beside itself (as
// SettingsPathFor decides) and the site list in the configuration folder.
TSettingsLocation ChooseSettingsLocation(const TStartOptions& options,
                                         const QString& executableFolder,
                                         const QString& configFolder);

// Creates the settings folder when it is missing (owner-only, like the files in it). False with
// `error` filled when it cannot be created or is no folder.
bool PrepareSettingsDir(const QString& dir, QString& error);
