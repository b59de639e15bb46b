// Site-to-site copies between two real servers on loopback (vsftpd sending, pure-ftpd
// receiving): 500 files of 1 KiB and one file of 200 MiB, copied through the real window
// offscreen, timed from "Transfer" to both panes idle and listed; and the same copies by
// lftp's FXP, alternating with ours in the same run, so that both see the same machine.
// Each lftp run is checked in its debug log to have put one server's address into the other's
// PORT (a copy through the client would not).
//
//   bench_transfer [--transfer_rounds=N] [--benchmark_filter=REGEX]
// A filter that does not match "BM_Transfer" skips this benchmark (scripts/bench passes the
// same options to every benchmark). Needs root for the C servers and lftp on the PATH.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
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

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kSmallFiles = 500;
constexpr int kSmallSize = 1024;
constexpr qint64 kBigSize = 200LL * 1024 * 1024;
constexpr int kWaitMs = 600000;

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

// Sleeps in the event loop until an event comes (the loop's own overload with a time ignores
// WaitForMoreEvents and would spin, billing the wait as the client's CPU time).
bool WaitFor(const std::function<bool()>& done, int ms) {
    return WaitUntil(done, ms);
}

QByteArray RandomBytes(qint64 size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), int(size / 4));
    return bytes;
}

// CPU seconds this process has used (user and system), from /proc.
double ProcessCpuSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

class TBench {
public:
    bool Start() {
        if (!FSender.Start(FtpServerKind::Vsftpd, QStringLiteral("127.0.0.71")) ||
            !FReceiver.Start(FtpServerKind::PureFtpd, QStringLiteral("127.0.0.72"))) {
            std::printf("bench_transfer: servers did not start: %s %s\n",
                        qPrintable(FSender.Error()), qPrintable(FReceiver.Error()));
            return false;
        }
        for (int i = 0; i < kSmallFiles; ++i) {
            if (!FSender.WriteFile(QStringLiteral("small/f%1.dat").arg(i, 3, 10, QLatin1Char('0')),
                                   RandomBytes(kSmallSize, quint32(i))))
                return false;
        }
        if (!FSender.WriteFile(QStringLiteral("big/huge.bin"), RandomBytes(kBigSize, 7)))
            return false;
        FWindow = std::make_unique<TfrmMain>(&FPrompt, FDir.filePath("orvafxp.ini"),
                                             FDir.filePath("orvaftp.ini"));
        FWindow->resize(1000, 700);
        FWindow->show();
        WaitFor([this] { return FWindow->windowHandle() && FWindow->windowHandle()->isExposed(); },
                5000);
        return Connect(FWindow->LocalPane(), FSender) && Connect(FWindow->RemotePane(), FReceiver);
    }

    // Our copy of the sender's folder `what` into a fresh receiver folder; seconds, or nothing
    // when it failed.
    std::optional<double> Ours(const QString& what, int round) {
        const QString target = QStringLiteral("ours-%1-%2").arg(what).arg(round);
        if (!FReceiver.MakeDir(target) || !GoTo(FWindow->LocalPane(), "/" + what) ||
            !GoTo(FWindow->RemotePane(), "/" + target))
            return std::nullopt;
        PaneSession& local = FWindow->LocalPane();
        local.View->SelectAll();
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
        CpuSeconds[what].append(ProcessCpuSeconds() - cpuBefore);
        if (!FPrompt.Messages.isEmpty() || !Arrived(what, target))
            return std::nullopt;
        return seconds;
    }

    // lftp's FXP copy of the same folder; seconds, or nothing when it failed or did not relay
    // server to server.
    std::optional<double> Lftp(const QString& what, int round) {
        const QString target = QStringLiteral("lftp-%1-%2").arg(what).arg(round);
        const QString script =
            QStringLiteral("set ftp:use-fxp yes; set ftp:fxp-force yes; set ftp:ssl-allow no; "
                           "set net:max-retries 1; set cmd:fail-exit yes; "
                           "mirror %1 %2")
                .arg(Url(FSender, "/" + what), Url(FReceiver, "/" + target));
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
        if (!Arrived(what, target))
            return std::nullopt;
        return seconds;
    }

    // The client's own CPU time in each of our copies, by case.
    QMap<QString, QList<double>> CpuSeconds;

private:
    static QString Url(const RealFtpServer& s, const QString& path) {
        return QStringLiteral("ftp://%1:%2@%3:%4%5")
            .arg(s.User(), s.Password(), s.Address())
            .arg(s.Port())
            .arg(path);
    }

    bool Connect(PaneSession& pane, const RealFtpServer& s) {
        FPrompt.OnModal = [&s](QDialog& dialog) {
            dialog.findChild<QComboBox*>("txtServer")->setEditText(s.Address());
            dialog.findChild<QLineEdit*>("txtUsername")->setText(s.User());
            dialog.findChild<QLineEdit*>("txtPassword")->setText(s.Password());
            dialog.findChild<QLineEdit*>("txtPort")->setText(QString::number(s.Port()));
            dialog.findChild<QPushButton*>("btnConnect")->click();
        };
        pane.ConnectButton->click();
        return WaitFor([&] { return Settled(pane); }, 30000);
    }

    bool GoTo(PaneSession& pane, const QString& path) {
        FWindow->ChangePaneDirectory(pane, path);
        return WaitFor([&] { return Settled(pane); }, 30000) &&
               pane.PathCombo->currentText() == path;
    }

    bool Settled(PaneSession& pane) {
        return pane.Activity == paIdle && pane.StatusPanel0->text() == QLatin1String("Idle") &&
               !pane.FtpClient->Busy() && !FWindow->WalkRunning();
    }

    // Every file of the sender's folder arrived whole.
    bool Arrived(const QString& what, const QString& target) {
        const QStringList names = QDir(FSender.FilePath(what)).entryList(QDir::Files);
        for (const QString& name : names) {
            if (QFileInfo(FReceiver.FilePath(target + "/" + name)).size() !=
                QFileInfo(FSender.FilePath(what + "/" + name)).size()) {
                std::printf("%s/%s did not arrive whole\n", qPrintable(target), qPrintable(name));
                return false;
            }
        }
        return !names.isEmpty();
    }

    RealFtpServer FSender;
    RealFtpServer FReceiver;
    QTemporaryDir FDir;
    TBenchPrompt FPrompt;
    std::unique_ptr<TfrmMain> FWindow;
};

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaFXP"));
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--transfer_rounds=")))
            rounds = std::max(1, arg.section('=', 1).toInt());
        if (arg.startsWith(QLatin1String("--benchmark_filter=")) &&
            !QRegularExpression(arg.section('=', 1)).match("BM_Transfer").hasMatch())
            return 0;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("lftp")).isEmpty() ||
        !RealFtpServer::Available(FtpServerKind::Vsftpd) ||
        !RealFtpServer::Available(FtpServerKind::PureFtpd)) {
        std::printf("bench_transfer: skipped (needs lftp, vsftpd and pure-ftpd as root)\n");
        return RealFtpServer::RequiredByCi() ? 1 : 0;
    }
    TBench bench;
    if (!bench.Start())
        return 1;
    const QString cases[2] = {QStringLiteral("small"), QStringLiteral("big")};
    QList<double> ours[2];
    QList<double> lftp[2];
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < 2; ++c) {
            // Alternate who goes first, so neither always meets a warm or a cold server.
            const bool oursFirst = round % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool mine = (turn == 0) == oursFirst;
                const std::optional<double> t =
                    mine ? bench.Ours(cases[c], round) : bench.Lftp(cases[c], round);
                if (!t) {
                    std::printf("bench_transfer: %s copy of %s failed in round %d\n",
                                mine ? "our" : "lftp's", qPrintable(cases[c]), round);
                    return 1;
                }
                (mine ? ours[c] : lftp[c]).append(*t);
            }
        }
    }
    std::printf("%-34s %10s %10s %8s\n", "BM_Transfer (median of rounds)", "ours s", "lftp s",
                "ratio");
    const char* labels[2] = {"500 files of 1 KiB", "one file of 200 MiB"};
    for (int c = 0; c < 2; ++c) {
        const double o = Median(ours[c]);
        const double l = Median(lftp[c]);
        std::printf("%-34s %10.3f %10.3f %8.2f\n", labels[c], o, l, l > 0 ? o / l : 0.0);
        QStringList all;
        for (int i = 0; i < ours[c].size(); ++i)
            all.append(
                QStringLiteral("%1/%2").arg(ours[c][i], 0, 'f', 3).arg(lftp[c][i], 0, 'f', 3));
        std::printf("  rounds (ours/lftp): %s\n", qPrintable(all.join(QStringLiteral("  "))));
        std::printf("  our client's CPU time: %.3f s (median)\n",
                    Median(bench.CpuSeconds.value(cases[c])));
    }
    return 0;
}
