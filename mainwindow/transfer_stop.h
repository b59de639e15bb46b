#pragma once
// Stopping a running transfer: what the log says about how far it got.

#include <QString>

// "Transfer stopped: <copied> files copied; <files> files and <folders> folders not started"
// followed by "; cut short: <name>" when a file was in flight.
QString StopSummaryText(int filesCopied, int filesLeft, int foldersLeft, const QString& cutFile);
