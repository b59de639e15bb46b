#pragma once
// Real FTP servers for tests: each instance runs as a plain child process bound to one loopback
// address and a free port, with a fresh root, one user and FXP allowed.
//
// The C servers (vsftpd, pure-ftpd, proftpd) need root and the programs unpacked by
// scripts/install-ftp-servers; they do their file operations as the account ServerAccount().
// Files a test puts into Root() for a server to serve must be readable by that account: write
// them with WriteFile()/MakeDir(), or call AdoptTree() after writing them some other way.
// Files the servers write are readable by root and by the test user of pyftpdlib.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

enum class FtpServerKind { Pyftpdlib, Vsftpd, PureFtpd, Proftpd };
// TLS a server offers: Explicit ("AUTH TLS", after which logins and listings need TLS) or
// Implicit (TLS from the first byte: vsftpd and proftpd only).
enum class FtpServerTls { Off, Explicit, Implicit };

class RealFtpServer {
public:
    RealFtpServer();
    ~RealFtpServer(); // stops the server
    RealFtpServer(const RealFtpServer&) = delete;
    RealFtpServer& operator=(const RealFtpServer&) = delete;

    // Starts the server bound to `address` (a 127.0.0.x text, or "::1" for IPv6) on a free port,
    // with a fresh temporary root (reachable on a 0755 path, owned by the server's account), one
    // user with a password, FXP allowed. Returns once the server has greeted with 220. Returns
    // false and fills Error() when the program is missing or the server does not come up in time. A
    // running instance is stopped first.
    bool Start(FtpServerKind kind, const QString& address);
    // TLS for the next Start(). Each start with TLS makes a new self-signed certificate for the
    // server's address (its IP in subjectAltName), so a restarted server shows another one.
    void SetTls(FtpServerTls tls) { m_tls = tls; }
    FtpServerTls Tls() const { return m_tls; }
    // The next certificates are signed by this CA instead of by themselves (proftpd also
    // trusts it for the data links it opens as a TLS client), and name
    // `address` (empty: the server's own) instead of the server's address.
    void SetCertificateIssuer(const QString& caCertificate, const QString& caKey) {
        m_caCert = caCertificate;
        m_caKey = caKey;
    }
    void SetCertificateAddress(const QString& address) { m_certAddress = address; }
    // With TLS: whether data connections may stay clear ("PROT C"; default: refused), and
    // whether a data connection must reuse the control connection's TLS session (vsftpd's
    // require_ssl_reuse, proftpd's default; on by default). A server that takes site-to-site
    // TLS from another server cannot require reuse: that server has no session to reuse.
    void SetTlsClearData(bool allowed) { m_tlsClearData = allowed; }
    void SetTlsReuseRequired(bool required) { m_tlsReuse = required; }
    // Makes a CA certificate and key (for SetCertificateIssuer); false with `error` set.
    static bool MakeCertificateAuthority(const QString& certificate, const QString& key,
                                         QString* error);
    // The running server's certificate, and its SHA-256 fingerprint as "AB:CD:...".
    QString CertificateFile() const;
    QString CertificateFingerprint() const { return m_fingerprint; }
    // Options for the next Start: data connections throttled to about this many bytes a
    // second (0: unthrottled), so a test can act while a large file is under way.
    void SetRateLimit(qint64 bytesPerSecond) { m_rateLimit = bytesPerSecond; }
    // The usual bounce protection: a PORT naming another host than the client's is refused
    // (vsftpd without port_promiscuous, pure-ftpd without -w, proftpd without
    // AllowForeignAddress, pyftpdlib without permit_foreign_addresses).
    void SetRefuseForeignPort(bool refuse) { m_refuseForeignPort = refuse; }
    // PASV refused (vsftpd pasv_enable=NO, proftpd's PASV and EPSV denied); not offered by
    // pure-ftpd and pyftpdlib here.
    void SetRefusePassive(bool refuse) { m_refusePassive = refuse; }
    // The address PASV replies name instead of the listening one (a server behind NAT).
    void SetPasvAddress(const QString& address) { m_pasvAddress = address; }
    // vsftpd only: the server ends a session idle this many seconds ("421 Timeout."); 0 keeps
    // its default.
    void SetIdleTimeout(int seconds) { m_idleTimeout = seconds; }
    // At most this many sessions from one client address (vsftpd max_per_ip, proftpd
    // MaxClientsPerHost); 0: no limit.
    void SetMaxSessionsPerAddress(int sessions) { m_maxPerAddress = sessions; }
    // proftpd only, without TLS: mod_digest loaded, offering HASH and the X hash commands
    // (XCRC, XMD5, XSHA1, XSHA256, ...). The other kinds have no hash commands.
    void SetHashCommands(bool offered) { m_hashCommands = offered; }
    // pyftpdlib only, set before Start: "anonymous" logs in too, with any password, read-only,
    // with the same root. The other kinds refuse anonymous logins.
    void SetAnonymousAllowed(bool allowed) { m_anonymous = allowed; }
    // Ends the server's process group by the recorded PID and removes its root, state folder and
    // (vsftpd) PAM service. Safe to call twice.
    void Stop();
    bool Running() const;

    FtpServerKind Kind() const { return m_kind; }
    QString Address() const { return m_address; }
    bool IsIPv6() const { return m_address.contains(QLatin1Char(':')); }
    quint16 Port() const { return m_port; }
    QString User() const { return m_user; }
    QString Password() const { return m_password; }
    qint64 Pid() const;
    // The server's "/" on disk, for preparing and checking files byte for byte.
    QString Root() const { return m_root; }
    // Config, logs and pid file of this instance.
    QString StateDir() const { return m_state; }
    // The server's log files, concatenated (for failure messages).
    QString Log() const;
    QString Error() const { return m_error; }

    // Absolute path of `relative` (a path under Root(), '/'-separated, no "..").
    QString FilePath(const QString& relative) const;
    // Writes a file under Root(), creating parent folders; owned by the server's account.
    bool WriteFile(const QString& relative, const QByteArray& data);
    bool MakeDir(const QString& relative);
    // Gives everything under Root()/relative to the server's account (files 0644, folders
    // 0755): for trees a test wrote itself.
    bool AdoptTree(const QString& relative = QString());
    // Contents of a file under Root(); an empty array and *ok = false when it cannot be read.
    QByteArray ReadFile(const QString& relative, bool* ok = nullptr) const;

    static QString KindName(FtpServerKind kind);
    // Whether this kind can run here: program present and, for the C servers, root privileges
    // and the service account. MissingReason() says what is missing (empty when available).
    static bool Available(FtpServerKind kind, FtpServerTls tls = FtpServerTls::Off);
    static QString MissingReason(FtpServerKind kind, FtpServerTls tls = FtpServerTls::Off);
    // The account the C servers use for file operations.
    static QString ServerAccount();
    // Where scripts/install-ftp-servers unpacks the C servers.
    static QString InstallPrefix();
    // CI=true in the environment: a missing server is then a failure, not a skip.
    static bool RequiredByCi();

private:
    bool TryStart(const QString& error);
    bool PrepareDirs();
    bool WriteConfig();
    bool MakeCertificate();
    QByteArray TlsConfig() const;
    bool LaunchAndWait();
    // Lines and arguments for the options set before Start.
    QByteArray VsftpdOptions() const;
    QByteArray ProftpdOptions() const;
    QStringList PureFtpdOptions() const;
    static qint64 KiB(qint64 bytes) { return qMax<qint64>(1, bytes / 1024); }
    bool OwnsListeningSocket() const;
    bool ReadGreeting(QString* problem) const;
    void Cleanup();

    FtpServerKind m_kind = FtpServerKind::Pyftpdlib;
    QString m_address;
    quint16 m_port = 0;
    QString m_user;
    QString m_password;
    QString m_base; // the instance folder: root/ and state/ live in it
    QString m_root;
    QString m_state;
    QString m_pamService; // vsftpd: file name in /etc/pam.d, removed at Stop
    QString m_error;
    std::unique_ptr<QProcess> m_process;
    bool m_bindCollision = false;
    FtpServerTls m_tls = FtpServerTls::Off;
    QString m_fingerprint;
    QString m_caCert;
    QString m_caKey;
    QString m_certAddress;
    bool m_tlsClearData = false;
    bool m_tlsReuse = true;
    qint64 m_rateLimit = 0;
    bool m_refuseForeignPort = false;
    bool m_refusePassive = false;
    QString m_pasvAddress;
    bool m_hashCommands = false;
    bool m_anonymous = false;
    int m_idleTimeout = 0;
    int m_maxPerAddress = 0;
};

// For QtTest functions: starts `server`, or skips when the kind is not installed here (a failure
// under CI=true), or fails with the server's error. Needs <QTest> included by the test.
#define ORVA_REQUIRE_SERVER(server, kind, address)                                                 \
    do {                                                                                           \
        if (!RealFtpServer::Available(kind) && !RealFtpServer::RequiredByCi())                     \
            QSKIP(qPrintable(RealFtpServer::KindName(kind) + QStringLiteral(" not available: ") +  \
                             RealFtpServer::MissingReason(kind)));                                 \
        if (!(server).Start((kind), (address)))                                                    \
            QFAIL(qPrintable(RealFtpServer::KindName(kind) + QStringLiteral(": ") +                \
                             (server).Error()));                                                   \
    } while (false)

// The same for a server with TLS (see RealFtpServer::SetTls).
#define ORVA_REQUIRE_TLS_SERVER(server, kind, address, tls)                                        \
    do {                                                                                           \
        if (!RealFtpServer::Available(kind, tls) && !RealFtpServer::RequiredByCi())                \
            QSKIP(qPrintable(RealFtpServer::KindName(kind) + QStringLiteral(" not available: ") +  \
                             RealFtpServer::MissingReason(kind, tls)));                            \
        (server).SetTls(tls);                                                                      \
        if (!(server).Start((kind), (address)))                                                    \
            QFAIL(qPrintable(RealFtpServer::KindName(kind) + QStringLiteral(": ") +                \
                             (server).Error()));                                                   \
    } while (false)
