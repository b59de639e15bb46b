#include "sites/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

void TDialogPrompt::ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QApplication::applicationName(), text);
}

bool TDialogPrompt::Confirm(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, QApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TDialogPrompt::InputQuery(QWidget* parent, const QString& title, const QString& prompt,
                               QString& value) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

int TDialogPrompt::RunModal(QDialog& dialog) {
    return dialog.exec();
}

int TPrompt::Choose(QWidget* parent, const QString& text, const QStringList&, int escapeChoice) {
    return Confirm(parent, text) ? 0 : escapeChoice;
}

int TDialogPrompt::Choose(QWidget* parent, const QString& text, const QStringList& choices,
                          int escapeChoice) {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text,
                    QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons << box.addButton(choice, QMessageBox::ActionRole);
    if (escapeChoice >= 0 && escapeChoice < buttons.size()) {
        box.setEscapeButton(buttons[escapeChoice]);
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons[escapeChoice]));
    }
    box.exec();
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen < 0 ? escapeChoice : chosen;
}
