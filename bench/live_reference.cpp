// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt window can spend on what the simulator's window repaints during a run: a
// precise 10 ms timer, and at each of its ticks three small repaints of the sizes a tick of the
// simulator repaints (a strip of the chart and two readout numbers), flushed to the X server the
// way the simulator flushes them. bench/live.sh measures it beside the simulator, so the
// simulator's CPU share can be read against what the machine charges for the bare repaints.
// Runs until killed.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class Patch : public QWidget
{
public:
    using QWidget::QWidget;
    int shade = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(shade % 256, 0, 0));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // As the simulator does (see src/app/WindowMain.cpp).
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Spikarium reference"));
    window.resize(1000, 700);
    const QRect places[] = {{300, 100, 4, 250}, {700, 500, 45, 16}, {700, 540, 45, 16}};
    std::vector<Patch *> patches;
    for (const QRect &place : places) {
        auto *patch = new Patch(&window);
        patch->setGeometry(place);
        patches.push_back(patch);
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &window, [&patches] {
        for (Patch *patch : patches) {
            ++patch->shade;
            patch->update();
        }
    });
    timer.start();
    window.show();
    return app.exec();
}
