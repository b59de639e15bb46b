#pragma once
// One line of a directory listing turned into the fields a pane shows. No sockets, no state
// apart from the VMS continuation slot below.

#include "engine/ftp_codes.h"

#include <QString>

// Parses one listing line in the layout of `kind`. True: the line is an entry and the fields
// the kind produces are set; fields it does not produce keep what the caller passed (the
// group, for one, is written by UNIX kinds only, and not for Redhat or a "[RWCEAFMS]" rights
// column). False: not an entry (heading, total, empty line, a kind without a layout, the
// first half of a VMS entry); some fields may already have been written and must be ignored.
// Names are returned as the server sent them (spaces, "..", "/" included): callers check them
// before using them in a command. Never reads outside `line`, whatever it holds.
bool ParseListingLine(TFTPServerType kind, const QString& line, QString& EntryName,
                      QString& EntrySize, QString& EntryDate, QString& EntryOwner,
                      QString& EntryGroup, bool& IsDirectory, bool& IsLink);

// Word `n` (from 0) of `line`, runs of spaces counting as one space. A word is only returned
// when a space follows it: the last word of a line is always empty, and so is word 0 of a
// line that begins with a space. Empty when the line has fewer words. n < 0 counts as 0.
QString WordAt(const QString& line, int n);

// The unchanged text after the n-th word start of `line`, a word start being a space not
// followed by another space (a space at the very end of the line is one too). The first
// " ->" of the line and what follows it, at most 999 characters in all, are cut away first,
// so a link's target is dropped. Empty when the line has fewer than n word starts; n <= 0
// gives the whole line, cut.
QString RestOfLine(const QString& line, int n);

// The VMS line held back because its name stood alone ("LONG_FILE_NAME.TXT;1" with the size
// and date on the next line); it is joined to the next VMS line parsed. Shared by every
// caller in the process.
QString PendingVmsLine();

// Empties the VMS continuation slot, e.g. before a new listing of a connection that dropped
// mid-listing.
void ResetPendingVmsLine();
