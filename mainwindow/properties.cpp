/*
 * Shows one listed entry with its nine permission bits and sends a changed mode to the server. The
 * constructor only builds empty controls; the first show looks the entry up, fills the labels and
 * boxes and notes the mode text they give. From then on each toggled box rewrites the text in
 * pnlPriv, and OK compares that text with the noted one to decide whether a command goes out. The
 * exact file time is asked for separately and may arrive while the dialog is already in use.
 */
#include "mainwindow/properties.h"

#include "engine/ftp.h"
#include "engine/mdtmlookup.h"
#include "mainwindow/main_logic.h"
#include "sites/prompt.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 313;
constexpr int kClientHeight = 323;
// Each box's share of the mode, in the order of TPermissionBits.
constexpr std::array<int, 9> kBitValues = {400, 200, 100, 40, 20, 10, 4, 2, 1};
const char* const kBoxNames[9] = {"chkOwnerRead", "chkOwnerWrite", "chkOwnerExe",
                                  "chkGroupRead", "chkGroupWrite", "chkGroupExe",
                                  "chkWorldRead", "chkWorldWrite", "chkWorldExe"};
const char* const kBoxCaptions[3] = {"Read", "Write", "Execute"};
const char* const kGroupNames[3] = {"grpOwner", "grpGroup", "grpWorld"};
const char* const kGroupCaptions[3] = {"Owner", "Group", "World"};

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(alignment);
    return label;
}
} // namespace

TPermissionBits PermissionBitsFromWord(const QString& word) {
    TPermissionBits bits{};
    for (int i = 0; i < 9; ++i) {
        const int index = i + 1; // position i + 2, counting from 1
        // A word that ends early, or an empty one, leaves its remaining bits false, as the size is
        // checked before the character is read.
        bits[i] = index < word.size() && word.at(index) != QLatin1Char('-');
    }
    return bits;
}

QString ModeText(const TPermissionBits& bits) {
    // The sum is decimal but reads as octal digits, because each digit's three shares add up to 7
    // at most and never carry: rwxr-x--- gives 400+200+100+40+10 = 750.
    int value = 0;
    for (int i = 0; i < 9; ++i) {
        if (bits[i])
            value += kBitValues[i];
    }
    return QString::number(value);
}

const TListedEntry* FindPropertyEntry(const QList<TListedEntry>& entries, const QString& name) {
    // Searching from the end makes the last of several equal names win. The pointer returned leads
    // into the caller's list and holds only as long as that list is unchanged.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).Name == name)
            return &entries.at(i);
    }
    return nullptr;
}

// The entries are copied into the dialog, while ftp and prompt are kept as references and must
// outlive it.
TfrmProperties::TfrmProperties(const QList<TListedEntry>& entries, const QString& caption,
                               TFtp& ftp, TPrompt& prompt, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FEntries(entries), FCaption(caption), FFtp(ftp), FPrompt(prompt) {
    setObjectName(QStringLiteral("frmProperties"));
    setWindowTitle(QStringLiteral("Properties"));
    setFixedSize(kClientWidth, kClientHeight);
    BuildControls();
}

void TfrmProperties::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* rows = new QGridLayout();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    rows->addWidget(NewLabel(this, "lblFileName", QStringLiteral("Filename:"), right), 0, 0);
    rows->addWidget(NewLabel(this, "lblFileSize", QStringLiteral("Size:"), right), 1, 0);
    rows->addWidget(NewLabel(this, "Label3", QStringLiteral("Date:"), right), 2, 0);
    lblName = NewLabel(this, "lblName", QString());
    lblSize = NewLabel(this, "lblSize", QString());
    lblDate = NewLabel(this, "lblDate", QString());
    rows->addWidget(lblName, 0, 1);
    rows->addWidget(lblSize, 1, 1);
    rows->addWidget(lblDate, 2, 1);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    rows->addWidget(bevel, 3, 0, 1, 2);
    rows->addWidget(NewLabel(this, "lblWho", QStringLiteral("Owner/Group:"), right), 4, 0);
    lblOwner = NewLabel(this, "lblOwner", QString());
    rows->addWidget(lblOwner, 4, 1);
    rows->setColumnStretch(1, 1);
    layout->addLayout(rows);

    pnlPriv = NewLabel(this, "pnlPriv", QString(), Qt::AlignCenter);
    pnlPriv->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    layout->addWidget(pnlPriv);

    auto* groups = new QHBoxLayout();
    for (int g = 0; g < 3; ++g) {
        auto* group = new QGroupBox(QLatin1String(kGroupCaptions[g]), this);
        group->setObjectName(QLatin1String(kGroupNames[g]));
        auto* boxes = new QVBoxLayout(group);
        for (int b = 0; b < 3; ++b) {
            // Boxes are numbered group by group, the order of TPermissionBits and kBitValues: the
            // write box (b = 1) of the group column (g = 1) is 1 * 3 + 1 = 4, worth 20.
            const int i = g * 3 + b;
            FBoxes[i] = new QCheckBox(QLatin1String(kBoxCaptions[b]), group);
            FBoxes[i]->setObjectName(QLatin1String(kBoxNames[i]));
            boxes->addWidget(FBoxes[i]);
            // The handler writes to pnlPriv, so that label has to be created before the boxes.
            connect(FBoxes[i], &QCheckBox::toggled, this, [this] { UpdateModeText(); });
        }
        groups->addWidget(group);
    }
    layout->addLayout(groups);
    layout->addWidget(NewLabel(this, "Label1",
                               QStringLiteral("Not all servers support premission changes"),
                               Qt::AlignCenter));

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    layout->addWidget(btnOK, 0, Qt::AlignHCenter);
}

void TfrmProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog hidden and shown again gets another show event; filling it a second time would
    // overwrite the user's ticks and the noted mode.
    if (!FShown) {
        FShown = true;
        FormShow();
    }
    btnOK->setFocus();
}

void TfrmProperties::FormShow() {
    const TListedEntry* entry = FindPropertyEntry(FEntries, FCaption);
    if (!entry) {
        FPrompt.ShowMessage(this,
                            QStringLiteral("Property information not available for this file"));
        // Closed once the show has finished, so a modal run ends as soon as it has begun.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    lblName->setText(entry->Name);
    lblSize->setText(entry->Size + QStringLiteral(" bytes"));
    lblDate->setText(entry->Date);
    lblOwner->setText(entry->Owner + QStringLiteral(" / ") + entry->Group);
    const TPermissionBits bits = PermissionBitsFromWord(entry->Permissions);
    for (int i = 0; i < 9; ++i) {
        // Without the blocker each box set here would rewrite the mode text from a half-filled
        // set; the one call after the loop does it once for all nine.
        const QSignalBlocker quiet(FBoxes[i]);
        FBoxes[i]->setChecked(bits[i]);
    }
    UpdateModeText();
    // Taken from the label rather than from the listing's word, so that btnOKClick compares two
    // texts made by the same ModeText: "s" and "x" in the word give the same mode.
    FInitialMode = pnlPriv->text();
    // Comes last because its answer replaces the date label filled above.
    AskExactTime(*entry);
}

void TfrmProperties::AskExactTime(const TListedEntry& entry) {
    // The lookup is made only for a file whose listed date has no year, over a live connection,
    // and with a name that can go into a command; otherwise the listing's date stays.
    if (entry.Kind != TEntryKind::File || !ListDateLacksYear(entry.Date) || !FFtp.Connected() ||
        !IsSafeCommandArgument(entry.Name))
        return;
    // Owned by the dialog: closing it gives the session's handlers back, and a late reply
    // reaches nobody.
    FTimeLookup = new TModifiedTimeLookup(FFtp, this);
    // The name is captured by value, since the reply comes after this method has returned. When
    // the reply holds no time for it, the label keeps the listing's date.
    FTimeLookup->OnDone = [this, name = entry.Name](const TModifiedTimes& times) {
        if (const auto found = times.constFind(name); found != times.constEnd())
            lblDate->setText(found->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    };
    FTimeLookup->Start({entry.Name});
}

TPermissionBits TfrmProperties::CheckedBits() const {
    TPermissionBits bits{};
    for (int i = 0; i < 9; ++i)
        bits[i] = FBoxes[i]->isChecked();
    return bits;
}

void TfrmProperties::UpdateModeText() {
    pnlPriv->setText(ModeText(CheckedBits()));
}

void TfrmProperties::btnOKClick() {
    // Ticking a box and clearing it again brings back the first text, so nothing is sent for it.
    const QString mode = pnlPriv->text();
    // The listing's name goes out as it is; the engine would cut a line end out of it and
    // change some other entry.
    if (mode != FInitialMode && IsSafeCommandArgument(lblName->text()))
        FFtp.Quote(QStringLiteral("SITE CHMOD ") + mode + QLatin1Char(' ') + lblName->text());
    // The dialog ends with Accepted whether or not a command went out.
    accept();
}
