#pragma once
// The transfer walk's harness with its two panes logged in to real server programs instead of
// the scripted servers (which stay idle).

#include "tests/mainwindow/walkharness.h"
#include "tests/support/ftpservers.h"

#include <QFileInfo>
#include <QTest>

inline void PointPaneAt(HarnessPane& pane, const RealFtpServer& server) {
    pane.Ftp.SetFtpServer(server.Address());
    pane.Ftp.SetFtpPort(server.Port());
    pane.Ftp.SetUserName(server.User());
    pane.Ftp.SetUserPassword(server.Password());
    pane.Ftp.SetInitialDirectory("/");
}

inline qint64 SizeOnDisk(const RealFtpServer& server, const QString& relative) {
    const QFileInfo info(server.FilePath(relative));
    return info.exists() ? info.size() : -1;
}

// The name of a kind for a data row: "vsftpd -> pure-ftpd".
inline QByteArray PairName(FtpServerKind sender, FtpServerKind receiver) {
    return (RealFtpServer::KindName(sender) + " -> " + RealFtpServer::KindName(receiver)).toUtf8();
}

// Each program once as sender and once as receiver.
inline void AddServerPairs() {
    QTest::addColumn<int>("sender");
    QTest::addColumn<int>("receiver");
    const FtpServerKind ring[] = {FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd,
                                  FtpServerKind::PureFtpd, FtpServerKind::Proftpd};
    for (int i = 0; i < 4; ++i) {
        const FtpServerKind s = ring[i];
        const FtpServerKind r = ring[(i + 1) % 4];
        QTest::newRow(PairName(s, r).constData()) << int(s) << int(r);
    }
}
