// The transfer queue's site-to-site copies between two real servers on loopback (pure-ftpd
// sending, vsftpd receiving): 500 files of 1 KiB in one folder, 2,000 of 1 KiB in 20 folders,
// and one large file, at 1, 2, 4 and 8 pairs of logins. For each: the time from Start to the
// queue's end notice, and the client's own CPU per file (getrusage: user + system of this
// process, which runs nothing but the queue).
//
//   bench_queue_copy [--queue_pairs=1,2,4,8] [--queue_big_mib=1024] [--queue_delay_ms=25]
//                    [--queue_files=500] [--queue_deep=0] [--benchmark_filter=REGEX]
// --queue_delay_ms puts bench_delay_relay (a process of its own, so its CPU is not the
// client's) in front of both servers' control ports: each byte arrives that much later each
// way; the data connections still run server to server.
// A filter that does not match "BM_QueueCopy" skips it (scripts/bench passes the same options
// to every benchmark). Needs root for the C servers.

#include "mainwindow/copy_task.h"
#include "mainwindow/queue_runner.h"
#include "tests/support/ftpservers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The control port each server is reached on: its own, or the delaying relay's.
QMap<QString, quint16> gControlPorts;

TQueueSiteLogin LoginOf(const RealFtpServer& server) {
    TQueueSiteLogin login;
    login.Profile.Host = server.Address();
    login.Profile.Port = gControlPorts.value(server.Address(), server.Port());
    login.Profile.User = server.User();
    login.Profile.Password = server.Password();
    login.MaxLogins = 64;
    return login;
}

struct TRunResult {
    double Seconds = 0;
    double CpuMsPerFile = 0;
    bool Ok = false;
    QString Problem;
};

// Copies the source folder `tree` into a fresh target folder with `pairs` pairs.
TRunResult RunQueue(const RealFtpServer& from, const RealFtpServer& into, const QString& tree,
                    const QString& target, int files, int pairs) {
    QTemporaryDir dir;
    TQueueModel model(std::make_unique<TQueueStore>(dir.filePath(kQueueFileName)));
    QMap<QString, TQueueSiteLogin> sites = {{"From", LoginOf(from)}, {"Into", LoginOf(into)}};
    TQueueRunner runner(model, [&](const TQueueSite& site) -> std::optional<TQueueSiteLogin> {
        return sites.value(site.Name);
    });
    TQueueRunnerOptions options;
    options.Simultaneous = pairs;
    runner.SetOptions(options);
    Settings settings;
    settings.Transfer.ExistingFiles = TExistingFiles::Overwrite;
    runner.SetSettings(settings);
    QString finished;
    QEventLoop loop;
    runner.OnFinished = [&](const QString& text) {
        finished = text;
        loop.quit();
    };
    TQueueItem item;
    item.Source = {true, "From"};
    item.SourcePath = "/" + tree;
    item.Target = {true, "Into"};
    item.TargetPath = "/" + target;
    item.IsFolder = true;
    model.Add({item});
    const double cpu = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    runner.Start();
    TRunResult result;
    QTimer::singleShot(1800000, &loop, &QEventLoop::quit);
    loop.exec();
    result.Ok = !finished.isEmpty();
    result.Seconds = clock.elapsed() / 1000.0;
    result.CpuMsPerFile = (CpuSeconds() - cpu) * 1000.0 / std::max(1, files);
    const QString copied = QStringLiteral("%1 files copied").arg(files);
    if (!result.Ok || !finished.contains(copied)) {
        result.Ok = false;
        result.Problem = finished.isEmpty() ? QStringLiteral("no end") : finished.left(300);
    }
    return result;
}

QList<int> PairCounts(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.startsWith("--queue_pairs=")) {
            QList<int> counts;
            for (const QString& n : arg.mid(14).split(','))
                counts.append(n.toInt());
            return counts;
        }
    }
    return {1, 2, 4, 8};
}

int IntOption(const QStringList& args, const QString& name, int fallback) {
    for (const QString& arg : args) {
        if (arg.startsWith(name + QLatin1Char('=')))
            return arg.section(QLatin1Char('='), 1).toInt();
    }
    return fallback;
}

// Starts the relay in front of both servers; false when it does not come up.
bool StartRelay(QProcess& relay, int delayMs, const RealFtpServer& a, const RealFtpServer& b) {
    relay.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_delay_relay"),
                {QStringLiteral("--delay-ms=%1").arg(delayMs),
                 QStringLiteral("%1:%2").arg(a.Address()).arg(a.Port()),
                 QStringLiteral("%1:%2").arg(b.Address()).arg(b.Port())});
    if (!relay.waitForStarted(10000))
        return false;
    while (gControlPorts.size() < 2 && relay.waitForReadyRead(10000)) {
        while (relay.canReadLine()) {
            const QStringList words = QString::fromLatin1(relay.readLine()).split(' ');
            if (words.size() == 4 && words[0] == QLatin1String("relay"))
                gControlPorts.insert(words[1], quint16(words[3].trimmed().toUInt()));
        }
    }
    return gControlPorts.size() == 2;
}

int BigMiB(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.startsWith("--queue_big_mib="))
            return arg.mid(16).toInt();
    }
    return 1024;
}

bool Filtered(const QStringList& args) {
    for (const QString& arg : args) {
        if (arg.startsWith("--benchmark_filter=")) {
            const QRegularExpression filter(arg.mid(19));
            return !filter.match("BM_QueueCopy").hasMatch();
        }
    }
    return false;
}

bool MakeTree(RealFtpServer& server, const QString& root, int folders, int perFolder) {
    const QByteArray data(1024, 'q');
    if (!server.MakeDir(root))
        return false;
    for (int f = 0; f < folders; ++f) {
        const QString folder = folders == 1 ? root : root + QStringLiteral("/d%1").arg(f);
        if (folders > 1 && !server.MakeDir(folder))
            return false;
        for (int i = 0; i < perFolder; ++i) {
            if (!server.WriteFile(folder + QStringLiteral("/f%1.bin").arg(i), data))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (Filtered(args))
        return 0;
    RealFtpServer from, into;
    if (!from.Start(FtpServerKind::PureFtpd, "127.0.0.191") ||
        !into.Start(FtpServerKind::Vsftpd, "127.0.0.192")) {
        std::fprintf(stderr, "servers: %s %s\n", qPrintable(from.Error()),
                     qPrintable(into.Error()));
        return 1;
    }
    const int flatFiles = IntOption(args, QStringLiteral("--queue_files"), 500);
    if (!MakeTree(from, "flat", 1, flatFiles) || !MakeTree(from, "deep", 20, 100)) {
        std::fprintf(stderr, "could not write the trees\n");
        return 1;
    }
    const int bigMiB = BigMiB(args);
    if (bigMiB > 0) {
        from.MakeDir("big");
        QFile big(from.FilePath("big/big.bin"));
        if (!big.open(QIODevice::WriteOnly) || !big.resize(qint64(bigMiB) * 1024 * 1024)) {
            std::fprintf(stderr, "could not write the big file\n");
            return 1;
        }
        big.close();
        from.AdoptTree();
    }
    const int delayMs = IntOption(args, QStringLiteral("--queue_delay_ms"), 0);
    QProcess relay;
    if (delayMs > 0 && !StartRelay(relay, delayMs, from, into)) {
        std::fprintf(stderr, "the delaying relay did not start\n");
        return 1;
    }
    if (delayMs > 0)
        std::printf("control connections delayed %d ms each way\n", delayMs);
    int status = 0;
    std::printf("%-26s %5s %9s %11s %9s\n", "case", "pairs", "seconds", "files/s", "cpu ms/f");
    int run = 0;
    struct TCase {
        const char* Name;
        const char* Tree;
        int Files;
    };
    const QByteArray flatName = QByteArray::number(flatFiles) + " x 1 KiB";
    const TCase cases[] = {{flatName.constData(), "flat", flatFiles},
                           {"2,000 x 1 KiB in 20 folders", "deep", 2000}};
    // --queue_deep=0 leaves the 2,000-file tree out (at a long round trip one pair takes long).
    const bool deep = IntOption(args, QStringLiteral("--queue_deep"), 1) != 0;
    for (const TCase& c : cases) {
        if (!deep && QByteArray(c.Tree) == "deep")
            continue;
        for (const int pairs : PairCounts(args)) {
            const TRunResult r =
                RunQueue(from, into, c.Tree, QStringLiteral("t%1").arg(++run), c.Files, pairs);
            std::printf("%-26s %5d %9.2f %11.1f %9.3f %s\n", c.Name, pairs, r.Seconds,
                        c.Files / std::max(0.001, r.Seconds), r.CpuMsPerFile,
                        r.Ok ? "" : qPrintable(r.Problem));
            std::fflush(stdout);
            status |= r.Ok ? 0 : 1;
        }
    }
    if (bigMiB > 0) {
        const TRunResult r = RunQueue(from, into, "big", "bigcopy", 1, 1);
        std::printf("%-26s %5d %9.2f %9.1f MiB/s %s\n",
                    qPrintable(QStringLiteral("1 x %1 MiB").arg(bigMiB)), 1, r.Seconds,
                    bigMiB / std::max(0.001, r.Seconds), r.Ok ? "" : qPrintable(r.Problem));
        status |= r.Ok ? 0 : 1;
    }
    if (relay.state() != QProcess::NotRunning) {
        relay.kill();
        relay.waitForFinished(10000);
    }
    return status;
}
