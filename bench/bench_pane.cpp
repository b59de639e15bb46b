// A pane shown from a listing of 100,000 UNIX lines (filled, sorted once, columns fitted and
// the one redraw that follows), and the main window's start: creation, settings read, shown.
// Memory is the process's resident set, read from /proc.

#include "bench/resident.h"
#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "sites/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

// A prompt nobody answers: the benchmarks never open one.
class TSilentPrompt : public TPrompt {
public:
    void ShowMessage(QWidget*, const QString&) override {}
    bool Confirm(QWidget*, const QString&) override { return false; }
    bool InputQuery(QWidget*, const QString&, const QString&, QString&) override { return false; }
    int RunModal(QDialog&) override { return QDialog::Rejected; }
};

// One folder in ten, a link in a hundred, sizes up to many GiB.
QStringList UnixListing(int count) {
    QStringList lines;
    lines.reserve(count + 3);
    lines.append(QStringLiteral("total 123456"));
    lines.append(QStringLiteral("drwxr-xr-x   2 ftp      ftp          4096 Jan  1 12:00 ."));
    lines.append(QStringLiteral("drwxr-xr-x   9 ftp      ftp          4096 Jan  1 12:00 .."));
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("entry%1.dat").arg(i, 6, 10, QLatin1Char('0'));
        const qint64 size = (qint64(i) * 7919 * 104729) % 8000000000LL;
        if (i % 10 == 0)
            lines.append(QStringLiteral("drwxr-xr-x   2 ftp      ftp          4096 Mar %1 09:%2 %3")
                             .arg(i % 28 + 1, 2)
                             .arg(i % 60, 2, 10, QLatin1Char('0'))
                             .arg(name));
        else if (i % 100 == 1)
            lines.append(QStringLiteral("lrwxrwxrwx   1 ftp      ftp            11 Feb  3  2023 "
                                        "%1 -> target")
                             .arg(name));
        else
            lines.append(QStringLiteral("-rw-r--r--   1 ftp      ftp    %1 Dec %2  2024 %3")
                             .arg(size, 10)
                             .arg(i % 28 + 1, 2)
                             .arg(name));
    }
    return lines;
}

void ShowAndWait(QWidget& window) {
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_FillPane(benchmark::State& state) {
    QTemporaryDir dir;
    TSilentPrompt prompt;
    TfrmMain window(&prompt, dir.filePath(QStringLiteral("orvafxp.ini")),
                    dir.filePath(QStringLiteral("orvaftp.ini")));
    window.resize(1000, 700);
    ShowAndWait(window);
    const QStringList lines = UnixListing(int(state.range(0)));
    window.Ftp1().SetServerType(ftpstUNIX);
    const double before = ResidentMiB();
    for (auto _ : state) {
        window.FillPaneFromLines(window.LocalPane(), lines);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["entries"] = window.LocalPane().View->ItemCount();
    state.counters["rss_MiB"] = ResidentMiB();
    state.counters["fill_rss_delta_MiB"] = ResidentMiB() - before;
}
BENCHMARK(BM_FillPane)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Both panes hold the same listing but for every tenth entry's size: Compare marks them all
// (the comparison, the marks column, the colours, the columns fitted) and the redraw follows.
void BM_ComparePanes(benchmark::State& state) {
    QTemporaryDir dir;
    TSilentPrompt prompt;
    TfrmMain window(&prompt, dir.filePath(QStringLiteral("orvafxp.ini")),
                    dir.filePath(QStringLiteral("orvaftp.ini")));
    window.resize(1000, 700);
    ShowAndWait(window);
    const QStringList left = UnixListing(int(state.range(0)));
    QStringList right = left;
    for (qsizetype i = 3; i < right.size(); i += 10)
        right[i].replace(QStringLiteral(" ftp    "), QStringLiteral(" ftp   1"));
    for (PaneSession* pane : {&window.LocalPane(), &window.RemotePane()}) {
        pane->FtpClient->SetServerType(ftpstUNIX);
        window.FillPaneFromLines(*pane, pane->IsLocal ? left : right);
        // Compare asks for two logged-in idle panes; these have their listings without one.
        pane->DisconnectButton->setEnabled(true);
        pane->Activity = paIdle;
    }
    for (auto _ : state) {
        window.ComparePanes();
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
    state.counters["marked"] = window.LocalPane().CompareMarks.size();
}
BENCHMARK(BM_ComparePanes)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WindowStart(benchmark::State& state) {
    QTemporaryDir dir;
    TSilentPrompt prompt;
    for (auto _ : state) {
        TfrmMain window(&prompt, dir.filePath(QStringLiteral("orvafxp.ini")),
                        dir.filePath(QStringLiteral("orvaftp.ini")));
        ShowAndWait(window);
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
    state.counters["rss_MiB"] = ResidentMiB();
}
BENCHMARK(BM_WindowStart)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaFXP"));
    // Resident set of the bare application, before any window exists.
    const double bare = ResidentMiB();
    benchmark::AddCustomContext("rss_before_window_MiB", std::to_string(bare));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
