// Site-to-site copies between two real servers on loopback (vsftpd sending, pure-ftpd
// receiving): 500 files of 1 KiB, 2,000 files of 1 KiB in 20 folders and one file of 1 GiB,
// copied through the real window offscreen, timed from "Transfer" to both panes idle and
// listed; and the same copies by lftp's FXP mirror at each --parallel, alternating with ours in
// the same run, so that all see the same machine. Each lftp run is checked in its debug log to
// have put one server's address into the other's PORT (a copy through the client would not).
// Every copy is checked file by file on the receiver's disk. Our client's own CPU time per file
// (getrusage) is printed for each case.
//
// Each round-trip time runs with a delaying relay (bench_delay_relay, a process of its own so
// that its CPU time is not ours) in front of both servers' control ports, on their own
// addresses; the data connections go server to server at loopback speed.
//
//   bench_transfer [--transfer_rounds=N] [--transfer_rtt_ms=0,50] [--transfer_parallel=1,2,4,8]
//                  [--transfer_cases=small,tree,big] [--transfer_small_files=500]
//                  [--transfer_tree_files=2000] [--transfer_big_mib=1024]
//                  [--transfer_copy_command='CMD {from} {to}'] [--benchmark_filter=REGEX]
// --transfer_copy_command times another copier the same way (the queued copy over N session
// pairs, say): {from} and {to} become ftp:// URLs of the two folders (through the relays), and
// the command must exit 0 with every file on the receiver. A filter that does not match
// "BM_Transfer" skips this benchmark (scripts/bench passes the same options to every
// benchmark). Needs root for the C servers and lftp on the PATH.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "sites/prompt.h"
#include "tests/support/ftpservers.h"
#include "tests/support/waituntil.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include <QDirIterator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kSmallSize = 1024;
constexpr int kTreeFolders = 20;
constexpr int kWaitMs = 3600000;

// What one run copies: a folder of the sender's, with its file count.
struct TCase {
    QString Name; // "small", "tree", "big": the sender's folder
    QString Label;
    int Files = 0;
};

// The options of a run.
struct TOptions {
    int Rounds = 1;
    QList<int> RttMs = {0, 50};
    QList<int> Parallel = {1, 2, 4, 8};
    QStringList Cases = {"small", "tree", "big"};
    int SmallFiles = 500;
    int TreeFiles = 2000;
    qint64 BigMiB = 1024;
    QString CopyCommand;
};

QList<int> IntList(const QString& text) {
    QList<int> values;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        values.append(part.toInt());
    return values;
}

// Plays the user on the connect dialog: server, user, password and port typed, Connect.
class TBenchPrompt : public TPrompt {
public:
    std::function<void(QDialog&)> OnModal;
    void ShowMessage(QWidget*, const QString& text) override { Messages.append(text); }
    bool Confirm(QWidget*, const QString&) override { return false; }
    bool InputQuery(QWidget*, const QString&, const QString&, QString&) override { return false; }
    int RunModal(QDialog& dialog) override {
        if (OnModal)
            OnModal(dialog);
        return dialog.result();
    }
    QStringList Messages;
};

// Sleeps in the event loop until an event comes and looks at `done` after each, with a slow
// wake of its own: a short one would bill the benchmark's wait as the client's CPU time.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.setSingleShot(true);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        wake.start(int(std::clamp<qint64>(deadline.remainingTime(), 1, 200)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QByteArray RandomBytes(qint64 size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(size / 4));
    return bytes;
}

// CPU seconds this process has used (user and system), to the microsecond.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The delaying relay in front of both control ports, in a process of its own.
class TDelayRelay {
public:
    ~TDelayRelay() { Stop(); }
    // Relays address:port of each server with `oneWayMs`; the listening ports by server.
    bool Start(int oneWayMs, const QList<std::pair<QString, quint16>>& servers) {
        Stop();
        QStringList args{QStringLiteral("--delay-ms=%1").arg(oneWayMs)};
        for (const auto& [address, port] : servers)
            args.append(QStringLiteral("%1:%2").arg(address).arg(port));
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QCoreApplication::applicationDirPath() + "/bench_delay_relay", args);
        if (!FProcess.waitForStarted(10000))
            return false;
        FPorts.clear();
        while (FPorts.size() < servers.size()) {
            if (!FProcess.canReadLine() && !FProcess.waitForReadyRead(10000))
                return false;
            const QStringList words = QString::fromLatin1(FProcess.readLine()).split(' ');
            if (words.size() == 4 && words[0] == "relay")
                FPorts.insert(words[1] + ':' + words[2], quint16(words[3].trimmed().toUInt()));
        }
        return true;
    }
    quint16 PortFor(const QString& address, quint16 port) const {
        return FPorts.value(address + ':' + QString::number(port), port);
    }
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

private:
    QProcess FProcess;
    QMap<QString, quint16> FPorts;
};

class TBench {
public:
    explicit TBench(const TOptions& options) : FOptions(options) {}

    bool Start() {
        if (!FSender.Start(FtpServerKind::Vsftpd, QStringLiteral("127.0.0.71")) ||
            !FReceiver.Start(FtpServerKind::PureFtpd, QStringLiteral("127.0.0.72"))) {
            std::printf("bench_transfer: servers did not start: %s %s\n",
                        qPrintable(FSender.Error()), qPrintable(FReceiver.Error()));
            return false;
        }
        return WriteCases() && FWindowReady();
    }

    const QList<TCase>& Cases() const { return FCases; }

    // Puts both panes' sessions through the relay of a round-trip time (0: straight to the
    // servers), logged in afresh.
    bool UseRoundTrip(int rttMs) {
        FWindow.reset();
        FRelay.Stop();
        FRttMs = rttMs;
        if (rttMs > 0 && !FRelay.Start(rttMs / 2, {{FSender.Address(), FSender.Port()},
                                                   {FReceiver.Address(), FReceiver.Port()}})) {
            std::printf("bench_transfer: the delaying relay did not start\n");
            return false;
        }
        FWindow = std::make_unique<TfrmMain>(&FPrompt, FDir.filePath("orvafxp.ini"),
                                             FDir.filePath("orvaftp.ini"));
        FWindow->resize(1000, 700);
        FWindow->show();
        WaitFor([this] { return FWindow->windowHandle() && FWindow->windowHandle()->isExposed(); },
                5000);
        return Connect(FWindow->LocalPane(), FSender) && Connect(FWindow->RemotePane(), FReceiver);
    }

    // Our copy of the sender's folder into a fresh receiver folder; seconds, or nothing when
    // it failed. The client's CPU time goes into CpuSeconds.
    std::optional<double> Ours(const TCase& c, int round) {
        const QString target = Target("ours", c, round);
        if (!FReceiver.MakeDir(target) || !GoTo(FWindow->LocalPane(), "/") ||
            !GoTo(FWindow->RemotePane(), "/" + target))
            return std::nullopt;
        PaneSession& local = FWindow->LocalPane();
        for (int i = 0; i < local.View->ItemCount(); ++i)
            local.View->SetSelected(i, local.View->ItemCaption(i) == c.Name);
        FWindow->ActivatePane(local);
        const double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        FWindow->PopupCommand()->findChild<QAction*>(QStringLiteral("popTransfer"))->trigger();
        if (!WaitFor(
                [this] { return Settled(FWindow->LocalPane()) && Settled(FWindow->RemotePane()); },
                kWaitMs))
            return std::nullopt;
        const double seconds = timer.nsecsElapsed() / 1e9;
        CpuSeconds[Key(c)].append(ProcessCpuSeconds() - cpuBefore);
        if (!FPrompt.Messages.isEmpty()) {
            std::printf("our copy said: %s\n", qPrintable(FPrompt.Messages.join('\n')));
            FPrompt.Messages.clear();
            return std::nullopt;
        }
        return Checked(c, target + "/" + c.Name, seconds);
    }

    // lftp's FXP mirror of the same folder at `parallel`; seconds, or nothing when it failed or
    // did not relay server to server.
    std::optional<double> Lftp(const TCase& c, int parallel, int round) {
        const QString target = Target(QStringLiteral("lftp%1").arg(parallel), c, round);
        const QString script =
            QStringLiteral("set ftp:use-fxp yes; set ftp:fxp-force yes; set ftp:ssl-allow no; "
                           "set net:max-retries 1; set cmd:fail-exit yes; "
                           "mirror --parallel=%1 %2 %3")
                .arg(parallel)
                .arg(Url(FSender, "/" + c.Name), Url(FReceiver, "/" + target));
        QProcess lftp;
        lftp.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        lftp.start(QStringLiteral("lftp"), {QStringLiteral("-d"), QStringLiteral("-c"), script});
        if (!lftp.waitForFinished(kWaitMs) || lftp.exitCode() != 0) {
            std::printf("lftp failed:\n%s\n", lftp.readAll().right(2000).constData());
            return std::nullopt;
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        const QString log = QString::fromLocal8Bit(lftp.readAll());
        // ORVAFXP_BENCH_LFTP_LOG=folder keeps each run's debug log there.
        const QString keep = qEnvironmentVariable("ORVAFXP_BENCH_LFTP_LOG");
        if (!keep.isEmpty()) {
            QFile file(keep + "/" + target + ".log");
            if (file.open(QIODevice::WriteOnly))
                file.write(log.toLocal8Bit());
        }
        // Server to server: a PORT that names the other server's address.
        const QString senderPort = "PORT " + FSender.Address().replace('.', ',');
        const QString receiverPort = "PORT " + FReceiver.Address().replace('.', ',');
        if (!log.contains(senderPort) && !log.contains(receiverPort)) {
            std::printf("lftp did not relay server to server:\n%s\n", qPrintable(log.right(2000)));
            return std::nullopt;
        }
        return Checked(c, target, seconds);
    }

    // Another copier (--transfer_copy_command), timed and checked the same way.
    std::optional<double> Command(const TCase& c, int round) {
        const QString target = Target("command", c, round);
        QString command = FOptions.CopyCommand;
        command.replace("{from}", Url(FSender, "/" + c.Name));
        command.replace("{to}", Url(FReceiver, "/" + target));
        QProcess copier;
        copier.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer timer;
        timer.start();
        copier.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        if (!copier.waitForFinished(kWaitMs) || copier.exitCode() != 0) {
            std::printf("%s failed:\n%s\n", qPrintable(command),
                        copier.readAll().right(2000).constData());
            return std::nullopt;
        }
        return Checked(c, target, timer.nsecsElapsed() / 1e9);
    }

    static QString Key(const TCase& c) { return c.Name; }
    // The client's own CPU time in each of our copies, by case, for the round trip in force.
    QMap<QString, QList<double>> CpuSeconds;

private:
    bool WriteCases() {
        FCases.clear();
        if (FOptions.Cases.contains("small")) {
            for (int i = 0; i < FOptions.SmallFiles; ++i)
                if (!FSender.WriteFile(QStringLiteral("small/f%1.dat").arg(i, 4, 10, QChar('0')),
                                       RandomBytes(kSmallSize, quint32(i))))
                    return false;
            FCases.append({"small", QStringLiteral("%1 files of 1 KiB").arg(FOptions.SmallFiles),
                           FOptions.SmallFiles});
        }
        if (FOptions.Cases.contains("tree")) {
            for (int i = 0; i < FOptions.TreeFiles; ++i)
                if (!FSender.WriteFile(QStringLiteral("tree/d%1/f%2.dat")
                                           .arg(i % kTreeFolders, 2, 10, QChar('0'))
                                           .arg(i, 4, 10, QChar('0')),
                                       RandomBytes(kSmallSize, quint32(i + 100000))))
                    return false;
            FCases.append({"tree",
                           QStringLiteral("%1 x 1 KiB in %2 folders")
                               .arg(FOptions.TreeFiles)
                               .arg(kTreeFolders),
                           FOptions.TreeFiles});
        }
        if (FOptions.Cases.contains("big")) {
            if (!FSender.MakeDir("big") || !WriteBig(FSender.FilePath("big/huge.bin")) ||
                !FSender.AdoptTree("big"))
                return false;
            FCases.append({"big", QStringLiteral("one file of %1 MiB").arg(FOptions.BigMiB), 1});
        }
        return true;
    }

    bool WriteBig(const QString& path) const {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray chunk = RandomBytes(8 * 1024 * 1024, 7);
        for (qint64 written = 0; written < FOptions.BigMiB * 1024 * 1024; written += chunk.size())
            if (file.write(chunk) != chunk.size())
                return false;
        return true;
    }

    bool FWindowReady() { return true; }

    QString Target(const QString& who, const TCase& c, int round) const {
        return QStringLiteral("%1-%2-%3ms-%4").arg(who, c.Name).arg(FRttMs).arg(round);
    }

    // Through the relay when one runs.
    QString Url(const RealFtpServer& s, const QString& path) const {
        return QStringLiteral("ftp://%1:%2@%3:%4%5")
            .arg(s.User(), s.Password(), s.Address())
            .arg(FRttMs > 0 ? FRelay.PortFor(s.Address(), s.Port()) : s.Port())
            .arg(path);
    }

    bool Connect(PaneSession& pane, const RealFtpServer& s) {
        const quint16 port = FRttMs > 0 ? FRelay.PortFor(s.Address(), s.Port()) : s.Port();
        FPrompt.OnModal = [&s, port](QDialog& dialog) {
            dialog.findChild<QComboBox*>("txtServer")->setEditText(s.Address());
            dialog.findChild<QLineEdit*>("txtUsername")->setText(s.User());
            dialog.findChild<QLineEdit*>("txtPassword")->setText(s.Password());
            dialog.findChild<QLineEdit*>("txtPort")->setText(QString::number(port));
            dialog.findChild<QPushButton*>("btnConnect")->click();
        };
        pane.ConnectButton->click();
        return WaitFor([&] { return Settled(pane); }, 60000);
    }

    bool GoTo(PaneSession& pane, const QString& path) {
        FWindow->ChangePaneDirectory(pane, path);
        return WaitFor([&] { return Settled(pane); }, 60000) &&
               pane.PathCombo->currentText() == path;
    }

    bool Settled(PaneSession& pane) {
        return pane.Activity == paIdle && pane.StatusPanel0->Text() == QLatin1String("Idle") &&
               !pane.FtpClient->Busy() && !FWindow->WalkRunning();
    }

    // Every file of the case arrived whole in `target` (the case's folder copied into it), then
    // the copy goes, so that a 1 GiB file is not kept once per run.
    std::optional<double> Checked(const TCase& c, const QString& target, double seconds) {
        const QString from = FSender.FilePath(c.Name);
        const QString into = FReceiver.FilePath(target);
        int files = 0;
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(from).relativeFilePath(path);
            QFile a(path);
            QFile b(into + "/" + relative);
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) ||
                a.size() != b.size() ||
                (a.size() < 4 * 1024 * 1024 && a.readAll() != b.readAll())) {
                std::printf("%s/%s did not arrive whole\n", qPrintable(target),
                            qPrintable(relative));
                return std::nullopt;
            }
            ++files;
        }
        QDir(into).removeRecursively();
        if (files != c.Files) {
            std::printf("%d of %d files found in %s\n", files, c.Files, qPrintable(from));
            return std::nullopt;
        }
        return seconds;
    }

    TOptions FOptions;
    QList<TCase> FCases;
    RealFtpServer FSender;
    RealFtpServer FReceiver;
    QTemporaryDir FDir;
    TBenchPrompt FPrompt;
    TDelayRelay FRelay;
    int FRttMs = 0;
    std::unique_ptr<TfrmMain> FWindow;
};

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

TOptions ReadOptions(const QStringList& args, bool& skip) {
    TOptions options;
    for (const QString& arg : args) {
        const QString value = arg.section('=', 1);
        if (arg.startsWith(QLatin1String("--transfer_rounds=")))
            options.Rounds = std::max(1, value.toInt());
        else if (arg.startsWith(QLatin1String("--transfer_rtt_ms=")))
            options.RttMs = IntList(value);
        else if (arg.startsWith(QLatin1String("--transfer_parallel=")))
            options.Parallel = IntList(value);
        else if (arg.startsWith(QLatin1String("--transfer_cases=")))
            options.Cases = value.split(',', Qt::SkipEmptyParts);
        else if (arg.startsWith(QLatin1String("--transfer_small_files=")))
            options.SmallFiles = std::max(1, value.toInt());
        else if (arg.startsWith(QLatin1String("--transfer_tree_files=")))
            options.TreeFiles = std::max(kTreeFolders, value.toInt());
        else if (arg.startsWith(QLatin1String("--transfer_big_mib=")))
            options.BigMiB = std::max(1, value.toInt());
        else if (arg.startsWith(QLatin1String("--transfer_copy_command=")))
            options.CopyCommand = value;
        else if (arg.startsWith(QLatin1String("--benchmark_filter=")) &&
                 !QRegularExpression(value).match("BM_Transfer").hasMatch())
            skip = true;
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaFXP"));
    bool skip = false;
    const TOptions options = ReadOptions(app.arguments().mid(1), skip);
    if (skip)
        return 0;
    if (QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty() ||
        !RealFtpServer::Available(FtpServerKind::Vsftpd) ||
        !RealFtpServer::Available(FtpServerKind::PureFtpd)) {
        std::printf("bench_transfer: skipped (needs lftp, vsftpd and pure-ftpd as root)\n");
        return RealFtpServer::RequiredByCi() ? 1 : 0;
    }
    TBench bench(options);
    if (!bench.Start())
        return 1;
    std::printf("%-8s %-30s %-12s %10s %9s %12s\n", "BM_Transfer", "case", "copier", "seconds",
                "x ours", "CPU ms/file");
    for (const int rtt : options.RttMs) {
        if (!bench.UseRoundTrip(rtt))
            return 1;
        for (const TCase& c : bench.Cases()) {
            // Ours, lftp at each --parallel and the command, in turn; who goes first rotates
            // with the round, so none always meets a warm or a cold server.
            QStringList copiers{"ours"};
            for (const int p : options.Parallel)
                copiers.append(QStringLiteral("lftp -P%1").arg(p));
            if (!options.CopyCommand.isEmpty())
                copiers.append("command");
            QMap<QString, QList<double>> times;
            bench.CpuSeconds.clear();
            for (int round = 0; round < options.Rounds; ++round) {
                for (qsizetype k = 0; k < copiers.size(); ++k) {
                    const QString& copier = copiers[(k + round) % copiers.size()];
                    std::optional<double> t;
                    if (copier == "ours")
                        t = bench.Ours(c, round);
                    else if (copier == "command")
                        t = bench.Command(c, round);
                    else
                        t = bench.Lftp(c, copier.mid(7).toInt(), round);
                    if (!t) {
                        std::printf("bench_transfer: %s's copy of %s at %d ms failed\n",
                                    qPrintable(copier), qPrintable(c.Name), rtt);
                        return 1;
                    }
                    times[copier].append(*t);
                }
            }
            const double ours = Median(times.value("ours"));
            const double cpuMs = Median(bench.CpuSeconds.value(TBench::Key(c))) * 1000 / c.Files;
            for (const QString& copier : copiers) {
                const double t = Median(times.value(copier));
                std::printf("%4d ms   %-30s %-12s %10.3f %9.2f", rtt, qPrintable(c.Label),
                            qPrintable(copier), t, ours > 0 ? ours / t : 0.0);
                if (copier == "ours")
                    std::printf(" %12.3f", cpuMs);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
