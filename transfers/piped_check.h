#pragma once
// Pure checks of a file piped through this computer: whether a failure may go away on a retry,
// and whether the byte counts of both servers agree with what went through.

#include <QString>
#include <QtGlobal>

// A 4xx reply ("421 Timeout.", "425 Can't open data connection", "452 Disk full") or no reply
// at all (a lost connection, a stall) may pass; a 5xx ("550 No such file", "553 Could not
// create file", "530 Login incorrect") stays as it is, and so does a reply that makes no sense
// where it came ("227" without a usable port).
bool PipedFailureIsTransient(const QString& reply);

// What the copy moved: `sourceSize` is the source's SIZE before RETR (-1: not offered),
// `offset` the resume offset, `moved` the bytes read from the source and all written to the
// target, `targetSize` the target's SIZE afterwards (-1: not offered). Empty when they agree,
// else the text that says which count is off.
QString PipedSizeProblem(qint64 sourceSize, qint64 offset, qint64 moved, qint64 targetSize);
