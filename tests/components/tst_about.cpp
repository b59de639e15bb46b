/*
 * Checks the about dialog through the form that TOrvaAboutDlg builds: its texts and window title,
 * its picture, its layout on screen and the result of pressing OK. Each test sets up a component,
 * calls BuildForm and keeps the form in a unique_ptr, so the form is destroyed before the
 * component. Child widgets are looked up by object name, which makes those names something the
 * form must keep. Geometry, focus and the click are tested after the form is shown and exposed.
 */
#include "components/aboutfrm.h"
#include "components/orvaabt.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <memory>

class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void formShowsProperties_data();
    void formShowsProperties();
    void formLayout();
    void okClosesWithOkResult();
};

void TestAbout::defaults() {
    TOrvaAboutDlg dialog;
    QCOMPARE(dialog.Caption(), QString("About"));
    QCOMPARE(dialog.ProgName(), QString());
    QCOMPARE(dialog.ProgTitle(), QString());
    std::unique_ptr<TfrmAbout> form(dialog.BuildForm());
    QCOMPARE(form->windowTitle(), QString("About"));
    QCOMPARE(form->objectName(), QString("frmAbout"));
}

void TestAbout::formShowsProperties_data() {
    QTest::addColumn<QString>("progName");
    QTest::addColumn<QString>("progTitle");
    QTest::addColumn<QString>("caption");

    QTest::newRow("main window's box") << "OrvaFXP v0.68 beta"
                                       << "Site->Site Transfer Client"
                                       << "About";
    QTest::newRow("other texts") << "Tool 2"
                                 << "Second line"
                                 << "About Tool 2";
}

void TestAbout::formShowsProperties() {
    QFETCH(QString, progName);
    QFETCH(QString, progTitle);
    QFETCH(QString, caption);

    // Declared before the form, so the form, its child, is deleted first and detaches itself; the
    // other way round the owner would delete a form the unique_ptr still holds.
    QWidget owner;
    TOrvaAboutDlg dialog(&owner);
    dialog.SetProgName(progName);
    dialog.SetProgTitle(progTitle);
    dialog.SetCaption(caption);
    QCOMPARE(dialog.ProgName(), progName);
    std::unique_ptr<TfrmAbout> form(dialog.BuildForm());
    QCOMPARE(form->parentWidget(), &owner);
    QCOMPARE(form->windowTitle(), caption);
    QCOMPARE(form->findChild<QLabel*>("lblProgName")->text(), progName);
    QCOMPARE(form->findChild<QLabel*>("lblProgTitle")->text(), progTitle);
    const QPixmap picture = form->findChild<QLabel*>("Image1")->pixmap();
    QCOMPARE(picture.size(), QSize(32, 32));
    QCOMPARE(form->findChild<QLabel*>("Image1")->size(), QSize(32, 32));
    // The program's drawing, not an empty square: some pixels are opaque and coloured.
    const QImage image = picture.toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // The bool adds 0 or 1. A pixel counts when it is more than half opaque and its
            // channels differ: (200, 200, 200) adds 0, (200, 200, 0) adds 1.
            coloured += qAlpha(pixel) > 128 &&
                        (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel));
        }
    QVERIFY(coloured > 32);
}

void TestAbout::formLayout() {
    TOrvaAboutDlg dialog;
    std::unique_ptr<TfrmAbout> form(dialog.BuildForm());
    auto* button = form->findChild<QPushButton*>("btnOK");
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QString("&OK"));
    QVERIFY(button->isDefault());
    auto* bevel = form->findChild<QFrame*>("Bevel1");
    QVERIFY(bevel != nullptr);
    QCOMPARE(bevel->frameShape(), QFrame::HLine);
    QVERIFY(!form->findChild<QLabel*>("lblNotice")->text().isEmpty());
    // Only the close button: no minimise, maximise or help buttons.
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                       Qt::WindowContextHelpButtonHint)));

    // Showing applies the layout; before it the child positions compared below would not be
    // settled.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Equal limits mean the user cannot resize the form.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    // Top to bottom: picture and name, title, notice, separator, button.
    auto top = [&](const char* name) { return form->findChild<QWidget*>(name)->geometry().top(); };
    QVERIFY(top("lblProgName") < top("lblProgTitle"));
    QVERIFY(top("lblProgTitle") < top("lblNotice"));
    QVERIFY(top("lblNotice") < top("Bevel1"));
    QVERIFY(top("Bevel1") < top("btnOK"));
    QCOMPARE(form->findChild<QWidget*>("Image1")->geometry().topLeft().x(),
             form->layout()->contentsMargins().left());
    const QPoint centre = form->screen()->availableGeometry().center();
    // One pixel of slack, because centring a size of the other parity has to round by half a
    // pixel.
    QVERIFY(qAbs(form->frameGeometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(form->frameGeometry().center().y() - centre.y()) <= 1);
    // Polled, since focus may settle only after later window events are handled.
    QTRY_COMPARE_WITH_TIMEOUT(form->focusWidget(), button, 2000);
}

void TestAbout::okClosesWithOkResult() {
    TOrvaAboutDlg dialog;
    std::unique_ptr<TfrmAbout> form(dialog.BuildForm());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The click is delivered synchronously, so the closed state and the result can be read at
    // once.
    QTest::mouseClick(form->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
