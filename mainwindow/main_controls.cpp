#include "mainwindow/main_controls.h"

#include <QAbstractItemView>
#include <QKeyEvent>

TPathCombo::TPathCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The text is the pane's folder; typing Enter changes to it, never adds it to the list.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
}

void TPathCombo::showPopup() {
    if (OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}

void TPathCombo::hidePopup() {
    QComboBox::hidePopup();
    // The chosen item is reported after the list closes; its text stays in the edit.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (view()->isVisible())
                return;
            const QString text = currentText();
            const QSignalBlocker block(this);
            clear();
            setEditText(text);
        },
        Qt::QueuedConnection);
}

void TPathCombo::keyPressEvent(QKeyEvent* event) {
    if (OnKeyPress) {
        // Enter on the keypad types no text; it counts as the Enter key all the same.
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const QString text = event->text();
        if (enter || text.size() == 1) {
            QChar key = enter ? QChar(13) : text.at(0);
            OnKeyPress(key);
            if (key.isNull()) {
                event->accept();
                return;
            }
        }
    }
    QComboBox::keyPressEvent(event);
}
