#pragma once
// A pane's file operations driven through panefixture.h, and the commands the pane's component
// sent, with the status the pane showed when each went out.

#include "components/orvaview.h"
#include "engine/ftp.h"
#include "mainwindow/main.h"
#include "mainwindow/main_controls.h"
#include "mainwindow/panelog.h"
#include "panefixture.h"
#include "scriptedprompt.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

constexpr int kFileOpsWaitMs = kPaneWaitMs;

// Every command line the pane's component sends, with the pane's status at that moment.
class CommandTap {
public:
    explicit CommandTap(PaneSession& pane) : FPane(pane) {
        FInner = pane.FtpClient->OnFtpInfo;
        pane.FtpClient->OnFtpInfo = [this](QObject* sender, FtpInfo info, const QString& text) {
            if (info == fiSent) {
                Commands.append(text.trimmed());
                Statuses.append(FPane.StatusPanel0->Text());
            }
            if (FInner)
                FInner(sender, info, text);
        };
    }
    ~CommandTap() { FPane.FtpClient->OnFtpInfo = FInner; }
    void Clear() {
        Commands.clear();
        Statuses.clear();
    }
    // The commands with each listing (PWD, TYPE A, PORT, LIST) shown as "listing".
    QStringList Steps() const {
        QStringList steps;
        for (const QString& command : Commands) {
            if (command == "PWD")
                steps.append("listing");
            else if (command != "TYPE A" && !command.startsWith("PORT ") && command != "LIST -al")
                steps.append(command);
        }
        return steps;
    }
    QStringList Commands;
    QStringList Statuses;

private:
    PaneSession& FPane;
    TFtpInfoEvent FInner;
};
