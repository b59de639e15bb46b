#pragma once
// The user's consent to copy through this computer: the preference, and for "ask once per
// pair" the answer kept for each pair of sites in the settings file.

#include "sites/transfer_options.h"

#include <QString>
#include <optional>

class TIniFile;

enum class TThroughDecision { Copy, Refuse, Ask };

// What a copy does for a pair whose servers cannot copy between themselves: Never refuses and
// Always copies whatever was answered before; AskPerPair follows the pair's kept answer, and
// asks when there is none.
TThroughDecision DecideThroughComputer(TThroughComputer preference, std::optional<bool> keptAnswer);

// The key a pair's answer is kept under: the same in both directions and in any ASCII letter
// case; characters the settings file cannot hold in a key ("=", ";", line breaks, ...) are
// percent-encoded.
QString ThroughPairKey(const QString& siteA, const QString& siteB);

// The kept answer of a pair (none when never asked), from the section "_ThroughComputer_".
std::optional<bool> ReadThroughAnswer(const TIniFile& ini, const QString& pairKey);
// Keeps the answer; throws EIniWriteError as every settings write does.
void WriteThroughAnswer(TIniFile& ini, const QString& pairKey, bool allowed);
