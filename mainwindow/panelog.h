#pragma once
// The protocol log of one pane. Completed lines wait here and go into the memo together, in
// one edit with one scroll, at most once per kFlushIntervalMs and at the soonest kFlushDelayMs
// after the first of them: a walk sends and receives lines all the time, and laying out,
// scrolling and painting the memo per reply cost the client more than everything else it does
// while the servers answer. What the memo shows is the same as if every
// line went in on its own: at most 501 ordinary lines, the oldest dropped first. Error lines
// are shown in the error colour, a walk's end report as one highlighted line.

#include "mainwindow/main_logic.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QPlainTextEdit;
class QTextCharFormat;

class TPaneLog : public QObject {
public:
    // A line after a quiet spell waits this long, so that the rest of its burst goes with it;
    // then the memo takes lines at most once per interval, so none waits longer than that.
    static constexpr int kFlushDelayMs = 10;
    static constexpr int kFlushIntervalMs = 250;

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
    // The look of the memo's line at `index` (0 is the oldest line the memo shows), as its
    // text format says; waiting lines are put in first.
    TLogLineLook LineLook(int index);
    // The colour error lines are written in: a red that reads on the theme's base colour.
    QColor ErrorColour() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FlushWhenSeen();
    void StartFlushTimer();
    QTextCharFormat FormatOf(TLogLineLook look) const;

    struct TWaitingLine {
        QString Text;
        TLogLineLook Look;
    };

    QPlainTextEdit* FMemo;
    QTimer FFlushTimer;
    QElapsedTimer FSinceFlush;    // since the memo last took lines
    QList<TWaitingLine> FWaiting; // display texts not yet in the memo, oldest first
    int FMemoLines = 0;           // lines the memo holds, an empty line included
    int FDropFromMemo = 0;        // the memo's oldest lines the bound has dropped since
    int FLineCount = 0;
    QString FLastLine;
};
