#pragma once
// The offscreen main window's panes driven as a person drives them: the connect dialog filled
// in and confirmed, a pane waited on until it is idle, the captions its list shows.

#include "components/orvaview.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "scriptedprompt.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

constexpr int kPaneWaitMs = 20000;

// What the connect dialog is filled with. Server is a typed host or a stored site's name; an
// empty field (or a TlsMode below 0) leaves the dialog's own value, so an empty User logs in
// anonymously and a site's name brings the site's login.
struct PaneLogin {
    QString Server;
    QString User;
    QString Password;
    QString Port;
    int TlsMode = -1;
};

// A typed host with a real server's account and port.
template <class Server> PaneLogin TypedLogin(const Server& server, int tlsMode = -1) {
    return {server.Address(), server.User(), server.Password(), QString::number(server.Port()),
            tlsMode};
}

// The TLS mode is set before the port: choosing a mode moves the port to the mode's default.
inline void FillConnectDialog(QDialog& dialog, const PaneLogin& login) {
    dialog.findChild<QComboBox*>("txtServer")->setEditText(login.Server);
    if (!login.User.isEmpty()) {
        dialog.findChild<QLineEdit*>("txtUsername")->setText(login.User);
        dialog.findChild<QLineEdit*>("txtPassword")->setText(login.Password);
    }
    if (login.TlsMode >= 0)
        dialog.findChild<QComboBox*>("cboTlsMode")->setCurrentIndex(login.TlsMode);
    if (!login.Port.isEmpty())
        dialog.findChild<QLineEdit*>("txtPort")->setText(login.Port);
}

// Clicks the pane's Connect button; the prompt plays the user on the dialog that opens, and
// keeps doing so for any later connect dialog. Does not wait for the login.
inline void ConnectThroughDialog(TScriptedPrompt& prompt, PaneSession& pane,
                                 const PaneLogin& login) {
    prompt.OnModal = [login](QDialog& dialog) {
        dialog.show();
        FillConnectDialog(dialog, login);
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnConnect"), Qt::LeftButton);
        return dialog.result();
    };
    QTest::mouseClick(pane.ConnectButton, Qt::LeftButton);
}

// As ConnectThroughDialog, but a later modal dialog finds no script and is rejected.
inline void ConnectOnce(TScriptedPrompt& prompt, PaneSession& pane, const PaneLogin& login) {
    ConnectThroughDialog(prompt, pane, login);
    prompt.OnModal = nullptr;
}

// Idle in both the pane's activity and its status text. A refused folder change leaves the
// activity idle but the server's reply in the status, so this waits past that reply too.
inline bool WaitPaneIdle(const PaneSession& pane, int ms = kPaneWaitMs) {
    return QTest::qWaitFor(
        [&] { return pane.Activity == paIdle && pane.StatusPanel0->Text() == "Idle"; }, ms);
}

inline QStringList ListCaptions(const TOrvaListView& list) {
    QStringList captions;
    for (int i = 0; i < list.ItemCount(); ++i)
        captions.append(list.ItemCaption(i));
    return captions;
}
