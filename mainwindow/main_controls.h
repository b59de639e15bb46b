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
    // A typed character (Enter is 13) before the box handles it; set it to QChar(0) to consume
    // the key.
    std::function<void(QChar& key)> OnKeyPress;
    void showPopup() override;
    void hidePopup() override;

protected:
    // The combo has the focus and hands keys to its edit directly, past any filter on the edit.
    void keyPressEvent(QKeyEvent* event) override;
};
