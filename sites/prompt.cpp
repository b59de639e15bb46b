#include "sites/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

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

bool TPrompt::OpenFileName(QWidget*, const QString&, QString&) {
    return false;
}

QString FileDialogFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        const QString patterns = parts.at(i + 1).split(QLatin1Char(';')).join(QLatin1Char(' '));
        // The description usually names its patterns already: "Custom list (*.txt)".
        filters.append(description.endsWith(QLatin1Char(')'))
                           ? description
                           : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

bool TDialogPrompt::OpenFileName(QWidget* parent, const QString& filter, QString& path) {
    const QString chosen =
        QFileDialog::getOpenFileName(parent, QString(), QString(), FileDialogFilter(filter));
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}
