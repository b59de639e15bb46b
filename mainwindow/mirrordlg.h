#pragma once
// The mirror's confirmation: the route, the pair's options, and the plan they give, one action
// a line (every deletion among them), with its summary. A change of an option plans again from
// the trees already listed (OnOptionsChanged); OK ("Mirror") is offered only for a plan with
// something to do. Closing it, or Cancel, does nothing.

#include "mainwindow/mirror_plan.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TMirrorDialog : public QDialog {
    Q_OBJECT
public:
    TMirrorDialog(const QString& route, const TMirrorOptions& options, QWidget* parent = nullptr);
    // The options as the dialog shows them now.
    TMirrorOptions Options() const;
    void ShowPlan(const TMirrorPlan& plan);
    // Called with the new options after each change of one of them.
    std::function<void(const TMirrorOptions&)> OnOptionsChanged;

private:
    QCheckBox* AddOption(const char* name, const QString& text, bool checked);
    void OptionsChanged();

    QCheckBox* FNewerOnly = nullptr;
    QCheckBox* FSizeOnly = nullptr;
    QCheckBox* FDeleteExtras = nullptr;
    QPlainTextEdit* FSkipList = nullptr;
    QPlainTextEdit* FPlanText = nullptr;
    QLabel* FSummary = nullptr;
    QLabel* FDeletions = nullptr;
    QPushButton* FOk = nullptr;
};
