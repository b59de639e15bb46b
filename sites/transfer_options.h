#pragma once
// The site-to-site copy's own preferences: keys of the "_Setup_" section next to the others.

class TIniFile;
class QString;

// What the copy does with a file the receiving folder's listing already shows.
enum class TExistingFiles : int {
    Overwrite = 0,     // STOR replaces it
    SkipSameSize = 1,  // not copied when the listed sizes agree
    SkipExisting = 2,  // never copied
    ResumeShorter = 3, // REST on both sides when the receiver's copy is shorter
    Ask = 4            // a question per file, its answer kept for the rest of the copy on request
};

// Whether a file that the two servers cannot copy between themselves goes through this
// computer instead (RETR from one, STOR to the other).
enum class TThroughComputer : int {
    Never = 0,      // the file fails, as a refused site-to-site copy does
    AskPerPair = 1, // asked once for each pair of sites; the answer is kept for the pair
    Always = 2
};
inline constexpr int kDefaultSimultaneous = 2;
inline constexpr int kMaxSimultaneous = 16;
inline constexpr int kDefaultRetries = 5;
inline constexpr int kMaxRetries = 100;
inline constexpr int kDefaultRetryPauseSeconds = 5;
inline constexpr int kMaxRetryPauseSeconds = 3600;

struct TTransferOptions {
    // After each binary file, its size on the receiver (SIZE) is compared with the sender's.
    bool VerifySize = true;
    // A refused PASV, or a refused PORT to the other server, is tried once the other way round
    // (the sender passive), and the way that worked is kept for the pair.
    bool SwitchPassiveSide = true;
    // A private-range PASV address other than the receiver's own is replaced by it.
    bool FixPasvAddress = true;
    // Ask is the default: a file without the key was never set (Overwrite, the old default,
    // was never written either).
    TExistingFiles ExistingFiles = TExistingFiles::Ask;
    // Files and bytes done in the title and the status, and the file in flight's bytes and
    // speed once a second from a login of its own on the receiver.
    bool ShowProgress = true;
    // Both TYPEs at once, and none sent when the connection is in that type already.
    bool FewerRoundTrips = true;
    // After a binary file's sizes agree, its hash on both servers, where they share a hash
    // command. Off by default: each server reads the whole file to answer.
    bool VerifyHash = false;
    // Nothing goes through this computer unasked unless the user chose Always.
    TThroughComputer ThroughComputer = TThroughComputer::AskPerPair;
    // The queue: copies at once, each over its own pair of logins; attempts after a transient
    // failure, the first pause before one (doubling each time), in seconds.
    int Simultaneous = kDefaultSimultaneous;
    int Retries = kDefaultRetries;
    int RetryPauseSeconds = kDefaultRetryPauseSeconds;
    // Every copy runs over the two panes' own sessions, one file at a time, instead of the
    // queue's own logins.
    bool PaneConnections = false;
    // One line per finished file in the transfer log file (orvafxp-transfers.log in the
    // settings folder), from the window's copies, the queue and the command line.
    bool WriteLog = false;
};

// Keys "VerifySize", "SwitchPassiveSide", "FixPasvAddress", "ExistingFiles", "ShowProgress",
// "FewerRoundTrips", "VerifyHash", "ThroughComputer", "Simultaneous", "Retries", "RetryPause",
// "PaneConnections", "TransferLog"; a missing key reads as its default, a number out of range
// as the nearest bound, and only values other than the defaults are written.
void ReadTransferOptions(const TIniFile& ini, const QString& section, TTransferOptions& options);
void WriteTransferOptions(TIniFile& ini, const QString& section, const TTransferOptions& options);
