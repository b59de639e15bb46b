#pragma once
// Verification of a relayed file by its hash on both servers: which hash command a pair of
// servers shares, and the digest a reply carries.

#include <QString>
#include <QStringList>

// The strongest hash command both FEAT lists offer: XSHA512, XSHA256, XSHA1, XMD5 or XCRC, or
// "HASH" when both list it with the same selected algorithm (the one marked '*') and that
// algorithm is stronger than every shared X command. Empty when they share none.
QString ChooseHashCommand(const QStringList& senderFeatures, const QStringList& receiverFeatures);

// The digest of a reply to the command, in lower case: "250 <hex>" (or "213 <hex>") for an X
// command, "213 <algorithm> <start>-<end> <hex> <name>" for HASH. Empty for a refusal or a
// reply without a readable digest.
QString DigestFromReply(const QString& command, const QString& reply);

// Whether the command is one ChooseHashCommand can give.
bool IsHashCommand(const QString& command);
