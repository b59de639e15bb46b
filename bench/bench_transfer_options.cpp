// Site to site between two real server programs (vsftpd sending, proftpd receiving, each on its
// own loopback address): 500 files of 1 KiB and one file of 200 MiB, copied by the walk with
// FewerRoundTrips off and on (and on with ShowProgress off, for the cost of progress), and by lftp
// (FXP forced, its debug log checked for the PORT to the other server), the three alternating in
// every round. lftp's time includes its start and two logins; its mirror of an empty folder is
// measured the same way and given as its overhead. Prints each round, the medians and the ratios to
// lftp.

#include "tests/mainwindow/walkharness.h"
#include "tests/support/ftpservers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int kSmallFiles = 500;
constexpr qint64 kBigFile = 200LL * 1024 * 1024;
constexpr int kRounds = 5;
constexpr int kWaitMs = 300000;

struct Pair {
    RealFtpServer From;
    RealFtpServer Into;
};

QString Url(const RealFtpServer& s, const QString& path) {
    return QStringLiteral("ftp://%1:%2@%3:%4/%5")
        .arg(s.User(), s.Password(), s.Address())
        .arg(s.Port())
        .arg(path);
}

void ClearReceiver(const RealFtpServer& into, const QString& folder) {
    QDir(into.FilePath(folder)).removeRecursively();
}

// Milliseconds of the walk copying `folder`, or -1 on failure.
double Ours(Pair& p, const QString& folder, bool fewer, bool progress = true) {
    ClearReceiver(p.Into, folder);
    WalkHarness h;
    h.Clock.setInterval(1000); // the window's transfer clock
    h.Window.Prefs.Transfer = TTransferOptions();
    h.Window.Prefs.Transfer.FewerRoundTrips = fewer;
    h.Window.Prefs.Transfer.ShowProgress = progress;
    for (auto [pane, server] : {std::pair{&h.Local, &p.From}, std::pair{&h.Remote, &p.Into}}) {
        pane->Ftp.SetFtpServer(server->Address());
        pane->Ftp.SetFtpPort(server->Port());
        pane->Ftp.SetUserName(server->User());
        pane->Ftp.SetUserPassword(server->Password());
        pane->Ftp.SetInitialDirectory("/");
    }
    if (!h.Connect())
        return -1;
    h.Local.Select({folder});
    QElapsedTimer timer;
    timer.start();
    if (!h.Walk.StartTransfer(TransferDirection::LocalToRemote) ||
        !WaitUntil([&] { return h.Idle(); }, kWaitMs))
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    return h.Walk.LastReport().Empty() ? ms : -1;
}

// Milliseconds of lftp mirroring `folder` site to site, or -1 when it failed or, with `fxp`,
// did not copy server to server.
double Lftp(Pair& p, const QString& folder, const QString& logPath, bool fxp = true) {
    ClearReceiver(p.Into, folder);
    QFile::remove(logPath);
    const QString script =
        QStringLiteral("set ftp:use-fxp yes; set ftp:fxp-force yes; set cmd:fail-exit yes; "
                       "set net:max-retries 1; debug -o %1 -t 5; mirror %2 %3")
            .arg(logPath, Url(p.From, folder), Url(p.Into, folder));
    QProcess lftp;
    lftp.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    lftp.start(QStringLiteral("lftp"), {QStringLiteral("-c"), script});
    if (!lftp.waitForFinished(kWaitMs) || lftp.exitCode() != 0) {
        std::fprintf(stderr, "lftp failed: %s\n", lftp.readAll().constData());
        return -1;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    // FXP: the sender is sent a PORT naming the receiver's address.
    const QByteArray port = "PORT " + p.Into.Address().replace('.', ',').toLatin1() + ',';
    return !fxp || log.readAll().contains(port) ? ms : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Pair p;
    if (!p.From.Start(FtpServerKind::Vsftpd, "127.0.0.161") ||
        !p.Into.Start(FtpServerKind::Proftpd, "127.0.0.162")) {
        std::fprintf(stderr, "servers: %s %s\n", qPrintable(p.From.Error()),
                     qPrintable(p.Into.Error()));
        return 1;
    }
    const QByteArray kib(1024, 'k');
    for (int i = 0; i < kSmallFiles; ++i)
        p.From.WriteFile(QStringLiteral("small/f%1").arg(i, 3, 10, QChar('0')), kib);
    p.From.WriteFile("big/big.bin", QByteArray(kBigFile, 'b'));
    p.From.MakeDir("empty");
    QTemporaryDir dir;
    const QString log = dir.filePath("lftp.log");

    std::map<std::string, std::vector<double>> times;
    for (int round = 1; round <= kRounds; ++round) {
        for (const char* folder : {"small", "big"}) {
            const QString f = QString::fromLatin1(folder);
            const double plain = Ours(p, f, false);
            const double fewer = Ours(p, f, true);
            const double quiet = Ours(p, f, true, false);
            const double lftp = Lftp(p, f, log);
            const double overhead = Lftp(p, QStringLiteral("empty"), log, false);
            std::printf("round %d %-5s  plain %8.1f ms  fewer %8.1f ms  fewer, no progress "
                        "%8.1f ms  lftp %8.1f ms (empty mirror %6.1f ms)\n",
                        round, folder, plain, fewer, quiet, lftp, overhead);
            std::fflush(stdout);
            times[std::string(folder) + " plain"].push_back(plain);
            times[std::string(folder) + " fewer"].push_back(fewer);
            times[std::string(folder) + " quiet"].push_back(quiet);
            times[std::string(folder) + " lftp"].push_back(lftp);
            times[std::string(folder) + " lftp-empty"].push_back(overhead);
        }
    }
    for (const char* folder : {"small", "big"}) {
        const std::string f = folder;
        const double plain = Median(times[f + " plain"]);
        const double fewer = Median(times[f + " fewer"]);
        const double quiet = Median(times[f + " quiet"]);
        const double lftp = Median(times[f + " lftp"]);
        const double net = lftp - Median(times[f + " lftp-empty"]);
        std::printf("median %-5s  plain %.1f  fewer %.1f  fewer-no-progress %.1f  lftp %.1f  "
                    "lftp-net %.1f\n  plain/lftp %.2f  fewer/lftp %.2f  plain/lftp-net %.2f  "
                    "fewer/lftp-net %.2f  fewer/plain %.2f  progress cost %.2f\n",
                    folder, plain, fewer, quiet, lftp, net, plain / lftp, fewer / lftp, plain / net,
                    fewer / net, fewer / plain, fewer / quiet);
    }
    return 0;
}
