#include "mainwindow/panelog.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

TPaneLog::TPaneLog(QPlainTextEdit* memo) : QObject(memo), FMemo(memo) {
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(kFlushDelayMs);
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
        FWaiting.append(FLastLine);
        ++FLineCount;
    }
    if (!FWaiting.isEmpty() && !FFlushTimer.isActive())
        FFlushTimer.start();
}

void TPaneLog::Flush() {
    FFlushTimer.stop();
    if (FWaiting.isEmpty() && FDropFromMemo == 0)
        return;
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
        if (FMemoLines > 0)
            cursor.insertBlock();
        // Display texts hold no line break of their own: one text, one block.
        cursor.insertText(FWaiting.join(QLatin1Char('\n')));
        FMemoLines += int(FWaiting.size());
        FWaiting.clear();
    }
    cursor.endEditBlock();
    FMemo->moveCursor(QTextCursor::End);
    FMemo->ensureCursorVisible();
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

bool TPaneLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FMemo && event->type() == QEvent::Show && !FWaiting.isEmpty())
        FFlushTimer.start();
    return QObject::eventFilter(watched, event);
}

void TPaneLog::FlushWhenSeen() {
    // A hidden or minimized log is laid out once it is seen again (Show, or the restore).
    if (!FMemo->isVisible() || FMemo->window()->isMinimized())
        return;
    Flush();
}
