#pragma once
// TPrompt: every message box, confirmation, input box and modal dialog of the program goes
// through one of these, so a test can answer them without a human. The window and the dialogs
// take the prompt they use from their owner; TDialogPrompt is the one the program runs with.

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

class TPrompt {
public:
    virtual ~TPrompt() = default;
    // A message with an OK button; returns when the user has closed it.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Confirm(QWidget* parent, const QString& text) = 0;
    // An input box showing `value`; true when confirmed, with `value` set to the text typed.
    // On cancel `value` is left as it was.
    virtual bool InputQuery(QWidget* parent, const QString& title, const QString& prompt,
                            QString& value) = 0;
    // Shows a dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int RunModal(QDialog& dialog) = 0;
    // A question with one button per choice; returns the index of the one chosen, or
    // `escapeChoice` when the box is closed. Without an override: Confirm, Yes being the first
    // choice and No `escapeChoice`.
    virtual int Choose(QWidget* parent, const QString& text, const QStringList& choices,
                       int escapeChoice);
};

// The interactive prompt: QMessageBox, QInputDialog and QDialog::exec.
class TDialogPrompt : public TPrompt {
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& text) override;
    bool InputQuery(QWidget* parent, const QString& title, const QString& prompt,
                    QString& value) override;
    int RunModal(QDialog& dialog) override;
    int Choose(QWidget* parent, const QString& text, const QStringList& choices,
               int escapeChoice) override;
};
