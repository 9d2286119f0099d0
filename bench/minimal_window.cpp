// The floor of the start-up benchmark: the smallest Qt 6 Widgets program that shows a window
// with a line of text, built like TesteSerial.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Olá"));
    window.setWindowTitle(QStringLiteral("Janela mínima"));
    window.resize(435, 378);
    window.show();
    return QApplication::exec();
}
