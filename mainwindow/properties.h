#pragma once
// TfrmProperties: what the last listing said about one entry of a pane (name, size, date,
// owner and group, the nine Unix permission bits), and a change of those bits sent to the
// pane's server as "SITE CHMOD ". A file whose LIST date shows no year gets its exact time
// from the server (MDTM) while the dialog is open, shown in local time to the second.

#include "mainwindow/listedentry.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class TFtp;
class TModifiedTimeLookup;
class TPrompt;

// Owner read, write, execute; group read, write, execute; world read, write, execute.
using TPermissionBits = std::array<bool, 9>;

// Positions 2 to 10 of the word (the entry type at 1 is ignored): any character other than "-"
// sets its bit, so "s" and "t" count as execute. A shorter word leaves the remaining bits clear.
TPermissionBits PermissionBitsFromWord(const QString& word);

// The mode as its octal digits read in decimal, without leading zeros: rw-r--r-- gives "644",
// ---r--r-- "44", nothing set "0".
QString ModeText(const TPermissionBits& bits);

// The entry named `name` in `entries`, the last one when several are; nullptr for none.
const TListedEntry* FindPropertyEntry(const QList<TListedEntry>& entries, const QString& name);

class TfrmProperties : public QDialog {
    Q_OBJECT
public:
    // entries: the pane's records of its last listing; caption: the pane's first selected
    // entry; ftp: the pane's component, which gets the "SITE CHMOD " line.
    TfrmProperties(const QList<TListedEntry>& entries, const QString& caption, TFtp& ftp,
                   TPrompt& prompt, QWidget* parent = nullptr);

    // Finds the entry, fills the labels and boxes and remembers the mode first shown. Without
    // an entry: "Property information not available for this file" and the dialog closes
    // with Rejected, sending nothing. Runs when the dialog is shown.
    void FormShow();
    // pnlPriv := the mode of the nine boxes.
    void UpdateModeText();
    // Sends "SITE CHMOD <mode> <name>" when the mode differs from the one first shown; closes.
    void btnOKClick();

    QString InitialMode() const { return FInitialMode; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    TPermissionBits CheckedBits() const;
    void AskExactTime(const TListedEntry& entry);

    QList<TListedEntry> FEntries;
    QString FCaption;
    TFtp& FFtp;
    TPrompt& FPrompt;
    QString FInitialMode;
    bool FShown = false;
    TModifiedTimeLookup* FTimeLookup = nullptr;

    QLabel* lblName = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblOwner = nullptr;
    QLabel* pnlPriv = nullptr;
    std::array<QCheckBox*, 9> FBoxes{};
    QPushButton* btnOK = nullptr;
};
