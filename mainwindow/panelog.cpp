#include "mainwindow/panelog.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {
// Marks a block's look in its format, so the look can be read back from the memo.
constexpr int kLookProperty = QTextFormat::UserProperty + 1;
} // namespace

TPaneLog::TPaneLog(QPlainTextEdit* memo) : QObject(memo), FMemo(memo) {
    FFlushTimer.setSingleShot(true);
    connect(&FFlushTimer, &QTimer::timeout, this, &TPaneLog::FlushWhenSeen);
    FMemo->installEventFilter(this);
}

void TPaneLog::Add(const QList<TLogLine>& lines) {
    for (const TLogLine& line : lines) {
        // The oldest line goes: first the memo's, then those still waiting.
        if (!line.Masked && FLineCount > LogLineBound) {
            if (FDropFromMemo < FMemoLines)
                ++FDropFromMemo;
            else
                FWaiting.removeFirst();
            --FLineCount;
        }
        FLastLine = LogDisplayText(line.Text);
        FWaiting.append({FLastLine, line.Look});
        ++FLineCount;
    }
    if (!FWaiting.isEmpty() && !FFlushTimer.isActive())
        StartFlushTimer();
}

void TPaneLog::StartFlushTimer() {
    const qint64 since = FSinceFlush.isValid() ? FSinceFlush.elapsed() : kFlushIntervalMs;
    FFlushTimer.start(
        int(std::clamp<qint64>(kFlushIntervalMs - since, kFlushDelayMs, kFlushIntervalMs)));
}

void TPaneLog::Flush() {
    FFlushTimer.stop();
    if (FWaiting.isEmpty() && FDropFromMemo == 0)
        return;
    FSinceFlush.start();
    QTextCursor cursor(FMemo->document());
    cursor.beginEditBlock();
    if (FDropFromMemo > 0 && FDropFromMemo >= FMemoLines) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        FMemoLines = 0;
    } else if (FDropFromMemo > 0) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, FDropFromMemo);
        cursor.removeSelectedText();
        FMemoLines -= FDropFromMemo;
    }
    FDropFromMemo = 0;
    if (!FWaiting.isEmpty()) {
        cursor.movePosition(QTextCursor::End);
        // Display texts hold no line break of their own: one text, one block. A run of lines
        // of one look goes in as one text.
        for (qsizetype first = 0; first < FWaiting.size();) {
            const TLogLineLook look = FWaiting.at(first).Look;
            QStringList run;
            qsizetype next = first;
            for (; next < FWaiting.size() && FWaiting.at(next).Look == look; ++next)
                run.append(FWaiting.at(next).Text);
            QTextBlockFormat block;
            block.setProperty(kLookProperty, int(look));
            if (look == TLogLineLook::Report)
                block.setBackground(FMemo->palette().color(QPalette::Highlight));
            if (FMemoLines > 0) {
                cursor.insertBlock(block, FormatOf(look));
            } else {
                cursor.setBlockFormat(block);
                cursor.setBlockCharFormat(FormatOf(look));
            }
            cursor.insertText(run.join(QLatin1Char('\n')), FormatOf(look));
            FMemoLines += int(run.size());
            first = next;
        }
        FWaiting.clear();
    }
    cursor.endEditBlock();
    FMemo->moveCursor(QTextCursor::End);
    FMemo->ensureCursorVisible();
    // The cursor may be in sight one line short of the end; the log shows its last line.
    FMemo->verticalScrollBar()->setValue(FMemo->verticalScrollBar()->maximum());
}

QString TPaneLog::Text() {
    Flush();
    return FMemo->toPlainText();
}

void TPaneLog::Clear() {
    FFlushTimer.stop();
    FWaiting.clear();
    FMemo->clear();
    FMemoLines = 0;
    FDropFromMemo = 0;
    FLineCount = 0;
    FLastLine.clear();
}

QColor TPaneLog::ErrorColour() const {
    // The toolkit's palettes have no error colour: a dark red on a light base, a light red on
    // a dark one.
    return FMemo->palette().color(QPalette::Base).lightness() < 128 ? QColor(255, 110, 110)
                                                                    : QColor(190, 0, 0);
}

QTextCharFormat TPaneLog::FormatOf(TLogLineLook look) const {
    QTextCharFormat format;
    switch (look) {
    case TLogLineLook::Plain:
        format.setForeground(FMemo->palette().color(QPalette::Text));
        break;
    case TLogLineLook::Error:
        format.setForeground(ErrorColour());
        break;
    case TLogLineLook::Report:
        format.setForeground(FMemo->palette().color(QPalette::HighlightedText));
        format.setFontWeight(QFont::Bold);
        break;
    }
    return format;
}

TLogLineLook TPaneLog::LineLook(int index) {
    Flush();
    const QTextBlock block = FMemo->document()->findBlockByNumber(index);
    return block.isValid() ? TLogLineLook(block.blockFormat().intProperty(kLookProperty))
                           : TLogLineLook::Plain;
}

bool TPaneLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FMemo && event->type() == QEvent::Show && !FWaiting.isEmpty())
        FFlushTimer.start(kFlushDelayMs);
    return QObject::eventFilter(watched, event);
}

void TPaneLog::FlushWhenSeen() {
    // A hidden or minimized log is laid out once it is seen again (Show, or the restore).
    if (!FMemo->isVisible() || FMemo->window()->isMinimized())
        return;
    Flush();
}
