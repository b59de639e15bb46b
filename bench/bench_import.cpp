// The site list import through the Site Manager: a text list of 1,000 sites merged into the
// settings file (one save) and the list reloaded, into an empty store and into a store that
// already holds 1,000 sites, half of the lines updating them. Budget: 1,000 sites under 1 s.

#include "sites/prompt.h"
#include "sites/settings.h"
#include "sites/site.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Takes the messages the import shows; nothing else is ever asked.
class TSilentPrompt : public TPrompt {
public:
    QString LastMessage;
    void ShowMessage(QWidget*, const QString& text) override { LastMessage = text; }
    bool Confirm(QWidget*, const QString&) override { return false; }
    bool InputQuery(QWidget*, const QString&, const QString&, QString&) override { return false; }
    int RunModal(QDialog&) override { return QDialog::Rejected; }
};

void WriteWhole(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// `count` sites named site<n> on host<n>.example, as the settings file stores them.
QByteArray StoredSites(int count) {
    QByteArray list = "[_Servers_]\n";
    QByteArray sections;
    for (int n = 1; n <= count; ++n) {
        list += "s" + QByteArray::number(n) + "=site" + QByteArray::number(n) + "\n";
        sections += "\n\n[site" + QByteArray::number(n) + "]\nIP=host" + QByteArray::number(n) +
                    ".example\nUser=user\nRemoteDir=/pub\n";
    }
    return list + sections;
}

// `count` lines; every second one names a stored host (in capitals) when `updates` is set.
QByteArray ImportText(int count, bool updates) {
    QByteArray text;
    for (int n = 1; n <= count; ++n) {
        const bool update = updates && n % 2 == 0;
        const QByteArray host = update ? "HOST" + QByteArray::number(n) + ".EXAMPLE"
                                       : "new" + QByteArray::number(n) + ".example";
        text += "imported" + QByteArray::number(n) + ":" + host + ":user" + QByteArray::number(n) +
                ":secret" + QByteArray::number(n) + (n % 3 == 0 ? ":2121\n" : "\n");
    }
    return text;
}

void RunImport(benchmark::State& state, int stored, bool updates) {
    const int lines = int(state.range(0));
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("orvafxp.ini"));
    const QString list = dir.filePath(QStringLiteral("sites.txt"));
    const QByteArray before = StoredSites(stored);
    WriteWhole(list, ImportText(lines, updates));
    TSilentPrompt prompt;
    for (auto _ : state) {
        state.PauseTiming();
        WriteWhole(settings, before);
        TSettingsFiles files(settings, dir.filePath(QStringLiteral("orvaftp.ini")));
        TfrmSite form(files, prompt);
        state.ResumeTiming();
        form.ImportSiteList(list);
        state.PauseTiming();
        if (!prompt.LastMessage.startsWith(QStringLiteral("Import Complete")))
            state.SkipWithError(qPrintable(prompt.LastMessage));
        if (files.SiteCount() != stored + (updates ? lines - lines / 2 : lines))
            state.SkipWithError("wrong site count");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["file_KiB"] = double(QFile(settings).size()) / 1024.0;
}

void BM_ImportIntoEmptyStore(benchmark::State& state) {
    RunImport(state, 0, false);
}
BENCHMARK(BM_ImportIntoEmptyStore)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ImportInto1000Sites(benchmark::State& state) {
    RunImport(state, 1000, true);
}
BENCHMARK(BM_ImportInto1000Sites)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaFXP"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
