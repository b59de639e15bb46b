#pragma once
// Small controls of the main window that plain Qt widgets lack.

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QTimer>
#include <functional>

// A status panel whose text a walk changes for every file: the label itself is given a new
// text at most once per kDelayMs (the first change at once, the latest when the time is up),
// since each change lays the status bar out and paints it. Text() is always the latest text.
class TStatusLabel : public QLabel {
public:
    static constexpr int kDelayMs = 250;
    explicit TStatusLabel(QWidget* parent = nullptr);
    void SetText(const QString& text);
    const QString& Text() const { return FText; }

private:
    void ShowLatest();

    QString FText;
    QTimer FShowTimer;
};

// The transfer clock's panel: as wide as "hh:mm:ss" in the font it has, whatever that font is.
class TClockLabel : public QLabel {
public:
    explicit TClockLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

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

// The window's two pane columns side by side: the Remote column (added last) takes half of the
// width, rounded down, a spacer follows the Local column, which takes the rest. The half is
// never a minimum: the window's minimum width is what the columns' own contents need.
class TColumnsLayout : public QLayout {
public:
    explicit TColumnsLayout(QWidget* parent) : QLayout(parent) {}
    ~TColumnsLayout() override;
    // Local column, spacer, Remote column, in this order.
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int index) const override { return FItems.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> FItems;
};

// One pane's column from top to bottom: header row, path row, list, log area. The log area
// takes the height the owner chose (SetLogHeight), but never so much that the list drops
// below its minimum height, and never less than kMinimumLogHeight; the list takes the rest.
class TPaneColumnLayout : public QLayout {
public:
    static constexpr int kMinimumLogHeight = 24; // splitter bar and status bar stay visible

    explicit TPaneColumnLayout(QWidget* parent) : QLayout(parent) {}
    ~TPaneColumnLayout() override;
    // Header row, path row, list, log area, in this order.
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int index) const override { return FItems.value(index); }
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    int LogHeight() const { return FLogHeight; }
    void SetLogHeight(int height);
    // The highest log area a column of the given height can hold.
    int MaximumLogHeight(int columnHeight) const;

private:
    int FixedHeight(int index) const;
    QList<QLayoutItem*> FItems;
    int FLogHeight = 65;
};
