#include "sites/transfer_options.h"

#include "sites/settings.h"

namespace {

// A value this program does not know (a later version's) asks: nothing is replaced unasked.
TExistingFiles ExistingFilesFrom(int value) {
    switch (value) {
    case int(TExistingFiles::Overwrite):
        return TExistingFiles::Overwrite;
    case int(TExistingFiles::SkipSameSize):
        return TExistingFiles::SkipSameSize;
    case int(TExistingFiles::SkipExisting):
        return TExistingFiles::SkipExisting;
    case int(TExistingFiles::ResumeShorter):
        return TExistingFiles::ResumeShorter;
    default:
        return TExistingFiles::Ask;
    }
}

} // namespace

void ReadTransferOptions(const TIniFile& ini, const QString& section, TTransferOptions& options) {
    const TTransferOptions defaults;
    options.VerifySize = ini.ReadBool(section, QStringLiteral("VerifySize"), defaults.VerifySize);
    options.SwitchPassiveSide =
        ini.ReadBool(section, QStringLiteral("SwitchPassiveSide"), defaults.SwitchPassiveSide);
    options.FixPasvAddress =
        ini.ReadBool(section, QStringLiteral("FixPasvAddress"), defaults.FixPasvAddress);
    options.ExistingFiles = ExistingFilesFrom(
        ini.ReadInteger(section, QStringLiteral("ExistingFiles"), int(defaults.ExistingFiles)));
    options.ShowProgress =
        ini.ReadBool(section, QStringLiteral("ShowProgress"), defaults.ShowProgress);
    options.FewerRoundTrips =
        ini.ReadBool(section, QStringLiteral("FewerRoundTrips"), defaults.FewerRoundTrips);
    options.VerifyHash = ini.ReadBool(section, QStringLiteral("VerifyHash"), defaults.VerifyHash);
    options.WriteLog = ini.ReadBool(section, QStringLiteral("TransferLog"), defaults.WriteLog);
}

// Only values other than the defaults are written: a file whose user never changed them stays
// as it was, key for key.
void WriteTransferOptions(TIniFile& ini, const QString& section, const TTransferOptions& options) {
    const TTransferOptions defaults;
    if (options.VerifySize != defaults.VerifySize)
        ini.WriteBool(section, QStringLiteral("VerifySize"), options.VerifySize);
    if (options.SwitchPassiveSide != defaults.SwitchPassiveSide)
        ini.WriteBool(section, QStringLiteral("SwitchPassiveSide"), options.SwitchPassiveSide);
    if (options.FixPasvAddress != defaults.FixPasvAddress)
        ini.WriteBool(section, QStringLiteral("FixPasvAddress"), options.FixPasvAddress);
    if (options.ExistingFiles != defaults.ExistingFiles)
        ini.WriteInteger(section, QStringLiteral("ExistingFiles"), int(options.ExistingFiles));
    if (options.ShowProgress != defaults.ShowProgress)
        ini.WriteBool(section, QStringLiteral("ShowProgress"), options.ShowProgress);
    if (options.FewerRoundTrips != defaults.FewerRoundTrips)
        ini.WriteBool(section, QStringLiteral("FewerRoundTrips"), options.FewerRoundTrips);
    if (options.VerifyHash != defaults.VerifyHash)
        ini.WriteBool(section, QStringLiteral("VerifyHash"), options.VerifyHash);
    if (options.WriteLog != defaults.WriteLog)
        ini.WriteBool(section, QStringLiteral("TransferLog"), options.WriteLog);
}
