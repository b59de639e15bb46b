/*
 * Builds the confirmation window and passes values between its widgets and the owner. A toggled
 * box or an edit of the skip list ends in OptionsChanged, which reads all the widgets afresh
 * through Options and hands the result to the callback. The new plan comes back through ShowPlan,
 * which also decides whether OK can be pressed. The constructor shows no plan, so ShowPlan has to
 * be called before the user is asked.
 */
#include "mainwindow/mirrordlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TMirrorDialog::TMirrorDialog(const QString& route, const TMirrorOptions& options, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgMirror"));
    setWindowTitle(QApplication::applicationName() + QStringLiteral(" - Mirror"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(route, this);
    heading->setObjectName(QStringLiteral("lblRoute"));
    // Without this QLabel would guess the format, and a route that looks like markup would be
    // rendered instead of shown literally.
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    FNewerOnly = AddOption("chkNewerOnly", QStringLiteral("&Newer only"), options.NewerOnly);
    FSizeOnly = AddOption("chkSizeOnly", QStringLiteral("&Size only"), options.SizeOnly);
    FDeleteExtras = AddOption("chkDeleteExtras", QStringLiteral("&Delete what the source lacks"),
                              options.DeleteExtras);
    for (QCheckBox* box : {FNewerOnly, FSizeOnly, FDeleteExtras})
        layout->addWidget(box);
    auto* skipLabel = new QLabel(QStringLiteral("S&kip (one pattern a line):"), this);
    layout->addWidget(skipLabel);
    FSkipList = new QPlainTextEdit(options.SkipList.join(QLatin1Char('\n')), this);
    skipLabel->setBuddy(FSkipList);
    FSkipList->setObjectName(QStringLiteral("txtSkipList"));
    FSkipList->setMaximumHeight(fontMetrics().lineSpacing() * 4);
    // Connected after the constructor has put in the starting text, so only later edits count as
    // changes.
    connect(FSkipList, &QPlainTextEdit::textChanged, this, &TMirrorDialog::OptionsChanged);
    layout->addWidget(FSkipList);
    FPlanText = new QPlainTextEdit(this);
    FPlanText->setObjectName(QStringLiteral("txtPlan"));
    FPlanText->setReadOnly(true);
    FPlanText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The only stretch factor in the layout: extra height goes to the plan.
    layout->addWidget(FPlanText, 1);
    FSummary = new QLabel(this);
    FSummary->setObjectName(QStringLiteral("lblSummary"));
    FSummary->setWordWrap(true);
    layout->addWidget(FSummary);
    FDeletions = new QLabel(this);
    FDeletions->setObjectName(QStringLiteral("lblDeletions"));
    FDeletions->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    layout->addWidget(FDeletions);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    FOk = buttons->button(QDialogButtonBox::Ok);
    FOk->setObjectName(QStringLiteral("btnOK"));
    // Only the caption changes; the button keeps its Ok role, so a click still emits accepted.
    FOk->setText(QStringLiteral("&Mirror"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 480);
}

QCheckBox* TMirrorDialog::AddOption(const char* name, const QString& text, bool checked) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(QLatin1String(name));
    // Set before the connection below, so the starting state is not reported as a change.
    box->setChecked(checked);
    connect(box, &QCheckBox::toggled, this, &TMirrorDialog::OptionsChanged);
    return box;
}

TMirrorOptions TMirrorDialog::Options() const {
    TMirrorOptions options;
    options.NewerOnly = FNewerOnly->isChecked();
    options.SizeOnly = FSizeOnly->isChecked();
    options.DeleteExtras = FDeleteExtras->isChecked();
    // Blank lines are dropped and the rest trimmed: " *.tmp", "" and "build " give the two
    // patterns "*.tmp" and "build".
    for (const QString& line : FSkipList->toPlainText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            options.SkipList << line.trimmed();
    return options;
}

void TMirrorDialog::OptionsChanged() {
    // Calling an empty std::function would throw, so an owner may leave the callback unset.
    if (OnOptionsChanged)
        OnOptionsChanged(Options());
}

void TMirrorDialog::ShowPlan(const TMirrorPlan& plan) {
    const QStringList lines = MirrorPlanText(plan);
    // The last line of the text is the summary and goes to its own label: of three lines, two land
    // in the list. This relies on at least one line, as last() must not be called on an empty
    // list.
    FPlanText->setPlainText(lines.mid(0, lines.size() - 1).join(QLatin1Char('\n')));
    FSummary->setText(lines.last());
    FDeletions->setText(plan.Deletions.isEmpty()
                            ? QString()
                            : QStringLiteral("%1 of the target's entries will be deleted.")
                                  .arg(plan.Deletions.size()));
    // A hidden label takes no room in the layout, so the warning leaves no gap when nothing is
    // deleted.
    FDeletions->setVisible(!plan.Deletions.isEmpty());
    FOk->setEnabled(!plan.Empty());
}
