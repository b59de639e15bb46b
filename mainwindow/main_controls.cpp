#include "mainwindow/main_controls.h"

#include <QAbstractItemView>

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
