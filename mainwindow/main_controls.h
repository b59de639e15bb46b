#pragma once
// Small controls of the main window that plain Qt widgets lack.

#include <QComboBox>
#include <functional>

// The path combo box of a pane: reports the opening of its drop-down before the list shows,
// so the owner can fill it with the ancestors of the current text. The items live only while
// the drop-down is open; typing is never completed from them.
class TPathCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TPathCombo(QWidget* parent = nullptr);
    std::function<void()> OnDropDown;
    void showPopup() override;
    void hidePopup() override;
};
