#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Spikarium"));
    w.resize(897, 413);
    w.show();
    return app.exec();
}
