#pragma once
// Verification of a relayed file by its size: which sizes are asked for, and what a pair of
// sizes means.

#include <QString>
#include <QtGlobal>

enum class TSizeCheck {
    None,                   // nothing to compare with (option off, ASCII, no SIZE on the receiver)
    BothServers,            // SIZE on both servers
    ReceiverAgainstListing, // SIZE on the receiver, compared with the sender's listed size
};

// An ASCII file's size changes with its line ends on the way, so only binary files are checked.
// listedSize is -1 when the listing gave no number.
TSizeCheck PlanSizeCheck(bool enabled, bool binary, bool senderHasSize, bool receiverHasSize,
                         qint64 listedSize);

// Why the file failed its check, or an empty text when the sizes agree. -1 is a size the server
// did not report.
QString SizeMismatchReason(qint64 senderSize, qint64 receiverSize);

// The listed size as a number; -1 when it is none.
qint64 ListedSizeValue(const QString& listed);
