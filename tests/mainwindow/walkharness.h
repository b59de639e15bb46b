#pragma once
// The transfer walk between two scripted servers, without a widget: each pane is a plain TFtp
// with the listing fill and hand-over the window does, and each server a FakeFtpServer that
// plays a folder tree (CWD, PWD, LIST with its data connection) and lets the test answer the
// site-to-site commands itself.

#include "engine/ftp.h"
#include "mainwindow/transfer.h"
#include "sites/settings.h"
#include "tests/support/fakeftpserver.h"
#include "tests/support/fakesession.h"
#include "tests/support/waituntil.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

// A folder tree served by a fake server: CWD moves within the known folders (550 for the
// others), PWD reports the current one, LIST sends its lines over the active data connection.
class FakeTree {
public:
    explicit FakeTree(FakeFtpServer& server) : FServer(server) {
        server.AddLoginRules();
        server.On("CWD", [this](FakeFtpServer& s, const QByteArray& line) {
            const QString path = QString::fromUtf8(line.mid(4));
            const QString folder = Normal(path);
            if (!Folders.contains(folder) || Refused.contains(folder)) {
                s.Send("550 " + path.toUtf8() + ": No such file or directory\r\n");
                return;
            }
            Cwd = folder;
            s.Send("250 OK\r\n");
        });
        server.On("PWD", [this](FakeFtpServer& s, const QByteArray&) {
            s.Send("257 \"" + Cwd.toUtf8() + "\" is the current directory\r\n");
        });
        server.On("TYPE", "200 Type set\r\n");
        server.On("PORT", "200 PORT ok\r\n");
        server.On("LIST", [this](FakeFtpServer& s, const QByteArray&) {
            s.Send("150 Here comes the listing\r\n");
            if (!s.OpenData()) {
                s.Send("425 no data connection\r\n");
                return;
            }
            s.SendData(Folders.value(Cwd).join("\r\n").toUtf8() + "\r\n");
            s.CloseData();
            s.Send("226 Directory send OK\r\n");
        });
        server.On("MKD", [this](FakeFtpServer& s, const QByteArray& line) {
            const QString folder = Normal(QString::fromUtf8(line.mid(4)));
            if (Folders.contains(folder)) {
                s.Send("550 exists\r\n");
                return;
            }
            Folders.insert(folder, {});
            s.Send("257 created\r\n");
        });
        Folders.insert("/", {});
    }

    // Listing lines of a folder ("/", "/A", ...): a folder appears as a line of its parent's.
    static QString FileLine(const QString& name) {
        return "-rw-r--r--   1 ftp      ftp             5 Jan  1  2024 " + name;
    }
    static QString FolderLine(const QString& name) {
        return "drwxr-xr-x   2 ftp      ftp          4096 Jan  1  2024 " + name;
    }
    void AddFile(const QString& folder, const QString& name) {
        Folders[folder].append(FileLine(name));
    }
    void AddFolder(const QString& parent, const QString& name) {
        Folders[parent].append(FolderLine(name));
        Folders.insert(Normal(parent + "/" + name), {});
    }
    // Plays a server that opens a listing's data connection as soon as it has the PORT, and
    // only then answers it (as an event-driven server does).
    void ConnectOnPort() {
        FServer.On("PORT", [](FakeFtpServer& s, const QByteArray&) {
            if (s.OpenData())
                s.Send("200 Active data connection established.\r\n");
            else
                s.Send("425 Can't connect to specified address.\r\n");
        });
        FServer.On("LIST", [this](FakeFtpServer& s, const QByteArray&) {
            s.Send("125 Data connection already open. Transfer starting.\r\n");
            s.SendData(Folders.value(Cwd).join("\r\n").toUtf8() + "\r\n");
            s.CloseData();
            s.Send("226 Transfer complete.\r\n");
        });
    }

    QMap<QString, QStringList> Folders;
    QStringList Refused; // folders that exist but CWD refuses
    QString Cwd = "/";

private:
    static QString Normal(QString path) {
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        path.replace("//", "/");
        return path.isEmpty() ? QStringLiteral("/") : path;
    }
    FakeFtpServer& FServer;
};

// One pane of the harness: a TFtp, the entries of its last listing, and what the window would
// show (status texts, log lines, activity, busy).
class HarnessPane : public TWalkPane {
public:
    explicit HarnessPane(bool local) : FLocalSide(local) {}
    bool IsLocal() const override { return FLocalSide; }
    TFtp& FtpClient() override { return Ftp; }
    PaneActivity Activity() const override { return FActivity; }
    void SetActivity(PaneActivity activity) override { FActivity = activity; }
    QString ListedPath() const override { return Path; }
    const QList<TListedEntry>& Entries() const override { return ListedEntries; }
    QList<int> SelectedIndices() const override { return Selected; }
    void ShowStatus(int code) override {
        if (code != psIdle && code != psRefreshing)
            Held.clear();
        Statuses.append(PaneStatusText(code).value_or("?"));
    }
    void ShowStatusText(const QString& text) override {
        Held.clear();
        Statuses.append(text);
    }
    void HoldStatusText(const QString& text) override {
        Statuses.append(text);
        Held = text;
    }
    QString LastReplyLine() const override { return LastReply; }
    void AppendLogLine(const QString& line) override { Log.append(line); }
    void MarkBusy() override { Busy = true; }
    void MarkIdle() override {
        FActivity = paIdle;
        Busy = false;
        Statuses.append(Held.isEmpty() ? QStringLiteral("Idle") : Held);
    }
    void Refresh() override {
        Statuses.append("Refreshing directory");
        Ftp.ListDirectory(true);
    }
    bool ClearRelayAllowed() const override { return ClearRelay; }
    bool PassiveElsewhereAllowed() const override { return PasvOtherHosts; }
    void ResetSession() override {
        FActivity = paNotConnected;
        Busy = false;
        ++Resets;
        if (OnReset)
            OnReset();
    }

    // The fill of a finished listing: entries as the list would show them.
    int Fill() {
        Path = Ftp.InitialDirectory().isEmpty() ? QStringLiteral("/") : Ftp.InitialDirectory();
        ListedEntries.clear();
        TListingReader reader(Ftp.ServerType(), Ftp.ListingIsMlsd(), Ftp.ServerUtcOffsetMinutes());
        for (const QString& line : Ftp.ListingLines()) {
            std::optional<TListedEntry> entry = reader.Read(line);
            if (entry && IsUsableEntryName(entry->Name))
                ListedEntries.append(*entry);
        }
        return int(ListedEntries.size());
    }
    // Selects entries by name.
    void Select(const QStringList& names) {
        Selected.clear();
        for (int i = 0; i < ListedEntries.size(); ++i) {
            if (names.contains(ListedEntries[i].Name))
                Selected.append(i);
        }
    }

    TFtp Ftp;
    QString Path;
    QList<TListedEntry> ListedEntries;
    QList<int> Selected;
    QStringList Statuses;
    QStringList Log;
    QString ReplyRemainder;
    QString LastReply;
    QString Held; // a text held until the next action
    bool Busy = false;
    bool ClearRelay = false;     // the site's choice for a data link that cannot be protected
    bool PasvOtherHosts = false; // the site hands out other hosts in its passive replies
    int Resets = 0;              // sessions the walk ended
    std::function<void()> OnReset;

private:
    bool FLocalSide;
    PaneActivity FActivity = paNotConnected;
};

// Every command line the pane's engine sends from now on, trimmed; the pane's own reply
// tracking goes on. The list is shared with the engine's handler, so it outlives the last send.
inline std::shared_ptr<QStringList> RecordSent(HarnessPane& pane) {
    auto sent = std::make_shared<QStringList>();
    const TFtpInfoEvent before = pane.Ftp.OnFtpInfo;
    pane.Ftp.OnFtpInfo = [sent, before](QObject* sender, FtpInfo info, const QString& text) {
        if (info == fiSent)
            sent->append(text.trimmed());
        if (before)
            before(sender, info, text);
    };
    return sent;
}

// The options that give the plain sequence of commands: no FEAT, SIZE, second passive try,
// replaced address, saved TYPE or progress texts.
inline TTransferOptions PlainTransfer() {
    TTransferOptions options;
    options.VerifySize = false;
    options.SwitchPassiveSide = false;
    options.FixPasvAddress = false;
    options.FewerRoundTrips = false;
    options.ShowProgress = false;
    return options;
}

class HarnessWindow : public TWalkWindow {
public:
    void SetTitle(const QString& title) override {
        Titles.append(title);
        // How deep the stack is when the title changes: a walk that recursed per file would
        // grow it with every skipped file.
        volatile char here = 0;
        TitleStackAddresses.append(quintptr(&here));
    }
    void ShowClock(const QString& text) override { Clock = text; }
    bool UseSkipList() const override { return SkipList; }
    void ShowMessage(const QString& text) override { Messages.append(text); }
    const Settings& CurrentSettings() const override { return Prefs; }
    const TPairMemory* PairMemory() const override { return Pairs; }

    QStringList Titles;
    QList<quintptr> TitleStackAddresses;
    QString Clock;
    bool SkipList = true;
    QStringList Messages;
    Settings Prefs;
    const TPairMemory* Pairs = nullptr; // a pair check's findings, when a test has them
};

// Two panes, two fake servers, the walk, and the window's wiring between them.
struct WalkHarness {
    static constexpr int WaitMs = 10000;

    FakeFtpServer LocalServer;
    FakeFtpServer RemoteServer;
    FakeTree LocalTree{LocalServer};
    FakeTree RemoteTree{RemoteServer};
    HarnessPane Local{true};
    HarnessPane Remote{false};
    HarnessWindow Window;
    TWalkQueues Queues;
    QTimer Clock;
    TTransfer Walk{Local, Remote, Window, Queues, Clock};

    WalkHarness() {
        Clock.setInterval(1000); // the window's TransferTimer
        // The scripted servers check the plain sequence of commands; the extras have their own
        // tests.
        Window.Prefs.Transfer = PlainTransfer();
        Bind(Local, LocalServer);
        Bind(Remote, RemoteServer);
    }

    void Bind(HarnessPane& pane, FakeFtpServer& server) {
        TFtp& ftp = pane.Ftp;
        AimAtFakeServer(ftp, server, "/");
        ftp.OnLoggedIn = [&pane](QObject*) { pane.Refresh(); };
        ftp.OnFtpInfo = [&pane](QObject*, FtpInfo info, const QString& text) {
            if (info == fiReceived)
                TrackReplyLines(pane.ReplyRemainder, pane.LastReply, text);
        };
        ftp.OnDirectoryChanged = [this, &pane](QObject*) {
            if (!Walk.DirectoryChanged(pane))
                pane.Refresh();
        };
        ftp.OnDirectoryCreated = [this, &pane](QObject*) {
            if (!Walk.DirectoryCreated(pane))
                pane.Refresh();
        };
        ftp.OnListingDone = [this, &pane](QObject*) { ListingDone(pane); };
        ftp.OnFtpQuit = [this, &pane](QObject*) {
            pane.SetActivity(paNotConnected);
            HarnessPane& other = &pane == &Local ? Remote : Local;
            const PaneActivity sending = pane.IsLocal() ? paTransferToLocal : paTransferToRemote;
            if (other.Activity() == sending)
                other.SetActivity(paIdle);
            Walk.PaneSessionEnded(pane);
        };
        ftp.OnTransType = [this, &pane](QObject*) { Walk.TransType(pane); };
        ftp.OnPasvMode = [this, &pane](QObject*, const QString& data) {
            Walk.PasvMode(pane, data);
        };
        ftp.OnPasvPort = [this, &pane](QObject*) { Walk.PasvPort(pane); };
        ftp.OnTransferStarted = [this, &pane](QObject*) { Walk.TransferStarted(pane); };
        ftp.OnPasvComplete = [this, &pane](QObject*) { Walk.PasvComplete(pane); };
        ftp.OnPasvError = [this, &pane](QObject*) { Walk.PasvError(pane); };
        ftp.OnSscnDone = [this, &pane](QObject*, bool accepted) { Walk.SscnDone(pane, accepted); };
        ftp.OnFeatures = [this, &pane](QObject*) { Walk.FeaturesListed(pane); };
        ftp.OnFileSize = [this, &pane](QObject*, qint64 size) { Walk.FileSize(pane, size); };
        ftp.OnHashDone = [this, &pane](QObject*) { Walk.HashDone(pane); };
        ftp.OnRestart = [this, &pane](QObject*) { Walk.Restarted(pane); };
        ftp.OnSscnDone = [this, &pane](QObject*, bool accepted) { Walk.SscnDone(pane, accepted); };
        pane.OnReset = [this, &pane] { Walk.PaneSessionEnded(pane); };
        ftp.OnFileRenamed = [this, &pane](QObject*) { Walk.FileRenamed(pane); };
        ftp.OnFileDeleted = [this, &pane](QObject*) { Walk.FileDeleted(pane); };
    }

    void ListingDone(HarnessPane& pane) {
        const int count = pane.Fill();
        ++Listings;
        Walk.ListingDone(pane);
        const auto from =
            pane.IsLocal() ? TransferDirection::LocalToRemote : TransferDirection::RemoteToLocal;
        const auto into =
            pane.IsLocal() ? TransferDirection::RemoteToLocal : TransferDirection::LocalToRemote;
        switch (ChooseListingHandOver(pane.IsLocal(), Local.Activity(), Remote.Activity(), count)) {
        case ListingHandOver::Idle:
            pane.MarkIdle();
            break;
        case ListingHandOver::MakeTargetDirectory:
        case ListingHandOver::SkipEmptySourceFolder:
            Walk.SourceFolderListed(from, count);
            break;
        case ListingHandOver::QueueListedFolder:
            Walk.QueueListedFolder(into);
            break;
        case ListingHandOver::QueueFolderForDelete:
            break;
        }
    }

    // Site-to-site commands answered at once (STOR and RETR with 150 and 226), or with 150
    // only, the final replies left to the test.
    static void AnswerRelayAtOnce(FakeFtpServer& server) {
        server.On("PASV", "227 Entering Passive Mode (127,0,0,9,4,1)\r\n");
        server.On("STOR", "150 Ok to send data.\r\n226 Transfer complete.\r\n");
        server.On("RETR", "150 Opening BINARY mode data connection.\r\n226 Transfer complete.\r\n");
    }
    static void HoldRelay(FakeFtpServer& server) {
        server.On("PASV", "227 Entering Passive Mode (127,0,0,9,4,1)\r\n");
        server.On("STOR", "150 Ok to send data.\r\n");
        server.On("RETR", "150 Opening BINARY mode data connection.\r\n");
    }
    static bool Received(const FakeFtpServer& server, const QString& command) {
        return WaitUntil([&] { return server.Commands().contains(command); }, WaitMs);
    }

    // Both panes logged in, listed and idle.
    bool Connect() {
        Local.Ftp.Connect();
        Remote.Ftp.Connect();
        return WaitUntil([this] { return Idle(); }, WaitMs);
    }
    bool Idle() {
        return Local.Activity() == paIdle && Remote.Activity() == paIdle && !Walk.Busy() &&
               !Local.Ftp.Busy() && !Remote.Ftp.Busy();
    }
    bool WaitIdle() {
        return WaitUntil([this] { return Idle(); }, WaitMs);
    }
    // Commands a server got after its login (USER PASS SYST REST 100, REST 0, CWD, FEAT); each
    // listing's "PWD", "TYPE A", "PORT" and "LIST -al" shown as "LIST".
    static QStringList Relayed(const FakeFtpServer& server) {
        QStringList out;
        const QStringList all = server.Commands().mid(7);
        for (int i = 0; i < all.size(); ++i) {
            if (all[i] == "PWD" && i + 3 < all.size() && all[i + 3].startsWith("LIST")) {
                out.append("LIST");
                i += 3;
                continue;
            }
            out.append(all[i]);
        }
        return out;
    }
    int Listings = 0;
};
