#pragma once

// TOrvaAboutDlg: the about box as a component the main window holds; Execute shows it.

#include <QObject>
#include <QString>

class TfrmAbout;
class QWidget;

class TOrvaAboutDlg : public QObject {
    Q_OBJECT
public:
    // Caption "About", empty program name and title.
    explicit TOrvaAboutDlg(QObject* owner = nullptr);

    // First text line of the box.
    QString ProgName() const { return FProgName; }
    void SetProgName(const QString& value) { FProgName = value; }
    // Second text line of the box.
    QString ProgTitle() const { return FProgTitle; }
    void SetProgTitle(const QString& value) { FProgTitle = value; }
    // The box's window caption.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }

    // A fresh box filled from the properties, with the application's icon (the program's own
    // drawing when the application has none) as its picture. The caller owns it; its parent
    // is the owner when that is a widget.
    TfrmAbout* BuildForm() const;
    // Shows a fresh box modally and destroys it when it closes; true when closed with OK.
    bool Execute();

private:
    QString FProgName;
    QString FProgTitle;
    QString FCaption = "About";
};
