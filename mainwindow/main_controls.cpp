#include "mainwindow/main_controls.h"

TPathCombo::TPathCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // The text is the pane's folder; typing Enter changes to it, never adds it to the list.
    setInsertPolicy(QComboBox::NoInsert);
}

void TPathCombo::showPopup() {
    if (OnDropDown)
        OnDropDown();
    QComboBox::showPopup();
}
