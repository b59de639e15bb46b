#pragma once
// The protocol log of one pane. Completed lines wait here and go into the memo together, at
// most kFlushDelayMs after the first of them, in one edit with one scroll: a walk sends and
// receives a line every fraction of a millisecond, and laying out and scrolling the memo per
// line cost more than the servers' round trips. What the memo shows is the same as if every
// line went in on its own: at most 501 ordinary lines, the oldest dropped first.

#include "mainwindow/main_logic.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QPlainTextEdit;

class TPaneLog : public QObject {
public:
    // The longest a completed line waits before the memo shows it.
    static constexpr int kFlushDelayMs = 10;

    explicit TPaneLog(QPlainTextEdit* memo);

    // Takes lines in order; the line count and the bound apply at once, the memo follows at
    // the next flush.
    void Add(const QList<TLogLine>& lines);
    // Puts the waiting lines into the memo now and scrolls to its end.
    void Flush();
    // The memo's text with every line added so far.
    QString Text();
    void Clear();
    // Lines in the log, waiting ones included.
    int LineCount() const { return FLineCount; }
    // The last line added, as the memo shows it.
    const QString& LastLine() const { return FLastLine; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FlushWhenSeen();

    QPlainTextEdit* FMemo;
    QTimer FFlushTimer;
    QList<QString> FWaiting; // display texts not yet in the memo, oldest first
    int FMemoLines = 0;      // lines the memo holds, an empty line included
    int FDropFromMemo = 0;   // the memo's oldest lines the bound has dropped since
    int FLineCount = 0;
    QString FLastLine;
};
