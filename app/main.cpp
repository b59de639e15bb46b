#include "mainwindow/main.h"
#include "components/icons.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaFXP"));
    QApplication::setWindowIcon(OrvaProgramIcon());
    TfrmMain frmMain;
    frmMain.show();
    return app.exec();
}
