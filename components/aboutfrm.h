#pragma once

// TfrmAbout: the modal about box that TOrvaAboutDlg builds and shows.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // Caption "About", fixed size, only the close button in the title bar; the labels start
    // empty and the picture blank until the owner fills them.
    explicit TfrmAbout(QWidget* owner = nullptr);

    QLabel* Image1;
    QLabel* lblProgName;
    QLabel* lblProgTitle;
    QLabel* lblNotice;
    QFrame* Bevel1;
    QPushButton* btnOK;

    // Closes the box with the OK result.
    void btnOKClick();

protected:
    // Centres the box on its screen each time it is shown.
    void showEvent(QShowEvent* event) override;
};
