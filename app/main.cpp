#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("OrvaFXP");
    QMainWindow window;
    window.setWindowTitle("OrvaFXP");
    window.resize(800, 600);
    window.show();
    return app.exec();
}
