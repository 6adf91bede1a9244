// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of the chart reads in every display state: the chart caption, the scale captions and
// the tick labels of every shown scale stay apart, inside the widget and outside the plotting
// area (where the traces would paint over them).
//
// The texts are found by rendering the chart's QCustomPlot with every text made transparent and
// then with one text element opaque at a time: what changed is that element's ink. This measures
// what the user sees, whichever way the chart places its texts (axis labels or text items).

#include "LayerChart.h"
#include "RollOutPanel.h"
#include "tst_window_fixture.h"
#include "uModels.h"

#include <qcustomplot.h>

#include <QTest>

#include <functional>
#include <vector>

namespace {

struct Ink
{
    QString name;
    QRect box; // pixels of the chart
};

QImage Render(QCustomPlot *plot)
{
    return plot->toPixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels where shown differs clearly from base; faint antialiasing fringes do not count.
std::vector<QPoint> InkPixels(const QImage &base, const QImage &shown)
{
    std::vector<QPoint> ink;
    for (int y = 0; y < base.height(); ++y) {
        const auto *b = reinterpret_cast<const QRgb *>(base.constScanLine(y));
        const auto *s = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            const int d = std::max({std::abs(qRed(b[x]) - qRed(s[x])),
                                    std::abs(qGreen(b[x]) - qGreen(s[x])),
                                    std::abs(qBlue(b[x]) - qBlue(s[x]))});
            if (d > 64)
                ink.emplace_back(x, y);
        }
    }
    return ink;
}

QRect Bounds(const std::vector<QPoint> &points)
{
    QRect box;
    for (const QPoint &p : points)
        box |= QRect(p, QSize(1, 1));
    return box;
}

QString AxisName(QCPAxis *axis)
{
    static const char *const sides[] = {"left", "right", "top", "bottom"};
    int side = 0;
    switch (axis->axisType()) {
    case QCPAxis::atLeft:
        side = 0;
        break;
    case QCPAxis::atRight:
        side = 1;
        break;
    case QCPAxis::atTop:
        side = 2;
        break;
    case QCPAxis::atBottom:
        side = 3;
        break;
    }
    return QStringLiteral("%1 scale (%2)")
        .arg(QLatin1String(sides[side]), axis->basePen().color().name());
}

// The ink of every text element the plot shows, each tick label on its own.
std::vector<Ink> TextInk(QCustomPlot *plot)
{
    const QColor clear(Qt::transparent);
    std::vector<std::function<void()>> restore;
    std::vector<QCPAxis *> axes;
    std::vector<QCPItemText *> texts;
    for (QCPAxisRect *rect : plot->axisRects()) {
        for (QCPAxis *axis : rect->axes()) {
            if (!axis->visible())
                continue;
            axes.push_back(axis);
            const QColor tick = axis->tickLabelColor();
            const QColor label = axis->labelColor();
            restore.push_back([=] {
                axis->setTickLabelColor(tick);
                axis->setLabelColor(label);
            });
            axis->setTickLabelColor(clear);
            axis->setLabelColor(clear);
        }
    }
    for (int i = 0; i < plot->itemCount(); ++i) {
        auto *text = qobject_cast<QCPItemText *>(plot->item(i));
        if (!text || !text->visible() || text->text().isEmpty())
            continue;
        texts.push_back(text);
        const QColor color = text->color();
        restore.push_back([=] { text->setColor(color); });
        text->setColor(clear);
    }

    const QImage base = Render(plot);
    std::vector<Ink> result;
    for (QCPAxis *axis : axes) {
        if (axis->tickLabels()) {
            axis->setTickLabelColor(Qt::black);
            const std::vector<QPoint> ink = InkPixels(base, Render(plot));
            axis->setTickLabelColor(clear);
            // Each ink pixel belongs to the label of the nearest tick along the axis.
            const QVector<double> ticks = axis->tickVector();
            const QVector<QString> labels = axis->tickVectorLabels();
            std::vector<std::vector<QPoint>> perTick(static_cast<std::size_t>(ticks.size()));
            const bool horizontal = axis->orientation() == Qt::Horizontal;
            for (const QPoint &p : ink) {
                int best = -1;
                double bestDistance = 0;
                for (int t = 0; t < ticks.size(); ++t) {
                    const double d
                        = std::abs(axis->coordToPixel(ticks[t]) - (horizontal ? p.x() : p.y()));
                    if (best < 0 || d < bestDistance) {
                        best = t;
                        bestDistance = d;
                    }
                }
                if (best >= 0)
                    perTick[static_cast<std::size_t>(best)].push_back(p);
            }
            for (int t = 0; t < ticks.size(); ++t) {
                const auto &points = perTick[static_cast<std::size_t>(t)];
                if (!points.empty())
                    result.push_back(
                        {QStringLiteral("%1 tick label \"%2\"")
                             .arg(AxisName(axis), t < labels.size() ? labels[t] : QString()),
                         Bounds(points)});
            }
        }
        if (!axis->label().isEmpty()) {
            axis->setLabelColor(Qt::black);
            result.push_back(
                {QStringLiteral("%1 caption \"%2\"").arg(AxisName(axis), axis->label()),
                 Bounds(InkPixels(base, Render(plot)))});
            axis->setLabelColor(clear);
        }
    }
    for (QCPItemText *text : texts) {
        text->setColor(Qt::black);
        result.push_back({QStringLiteral("text \"%1\"").arg(text->text()),
                          Bounds(InkPixels(base, Render(plot)))});
        text->setColor(clear);
    }
    for (const auto &undo : restore)
        undo();
    return result;
}

} // namespace

class tst_ChartLabels : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void init() { CreateWindow(); }
    void cleanup() { DestroyWindow(); }

    void textsReadInEveryState_data();
    void textsReadInEveryState();
};

void tst_ChartLabels::textsReadInEveryState_data()
{
    // clicks: M nlMembrain, C nlCurrentIn, R nlRecovery, P nlPhase, from the start-up state.
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<bool>("rolledOut");

    // The three display states, with the status panel rolled in and out.
    const struct
    {
        const char *name;
        const char *clicks;
    } states[] = {{"start-up", ""}, {"recovery on", "R"}, {"phase portrait", "P"}};
    for (const auto &s : states) {
        for (bool out : {false, true}) {
            QTest::addRow("%s, %s", s.name, out ? "rolled out" : "rolled in")
                << "mnuRS" << QString::fromLatin1(s.clicks) << out;
        }
    }
    // The label switches combined with the modes.
    QTest::newRow("recovery over the portrait") << "mnuRS"
                                                << "PR" << false;
    QTest::newRow("membrane over the portrait") << "mnuRS"
                                                << "PM" << false;
    QTest::newRow("current over the portrait") << "mnuRS"
                                               << "PC" << false;
    QTest::newRow("everything over the portrait") << "mnuRS"
                                                  << "PRMC" << false;
    QTest::newRow("membrane off") << "mnuRS"
                                  << "M" << false;
    QTest::newRow("recovery on, current off") << "mnuRS"
                                              << "RC" << false;
    // Each neuron type brings its own current and phase-portrait ranges, so other tick labels.
    for (const char *preset : {"mnuIB", "mnuCH", "mnuFS", "mnuLTS", "mnuLS", "mnuThalamocortical",
                               "mnuReticularThalamic"}) {
        for (const char *clicks : {"R", "P"})
            QTest::addRow("%s, %s", preset, clicks) << preset << clicks << false;
    }
}

void tst_ChartLabels::textsReadInEveryState()
{
    QFETCH(QString, preset);
    QFETCH(QString, clicks);
    QFETCH(bool, rolledOut);

    auto *chart = child<LayerChart>("Chart");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Every step is shown before the next, so that the chart lays its texts out again from the
    // previous state, as it does for the user.
    auto showStep = [&] {
        // A few ticks, and the paints they ask for.
        for (int i = 0; i < 3; ++i)
            window->tmrCycleTimer();
        QCoreApplication::processEvents();
        chart->grab(); // paints through the chart's own path, which lays out and replots
    };
    showStep();
    QVERIFY(QMetaObject::invokeMethod(window.get(), (preset + QLatin1String("Click")).toLatin1()));
    showStep();
    for (QChar c : clicks) {
        switch (c.toLatin1()) {
        case 'M':
            window->nlMembrainClick();
            break;
        case 'C':
            window->nlCurrentInClick();
            break;
        case 'R':
            window->nlRecoveryClick();
            break;
        case 'P':
            window->nlPhaseClick();
            break;
        default:
            QFAIL("unknown click");
        }
        showStep();
    }
    child<RollOutPanel>("rollStatus")->SetCollapsed(!rolledOut);
    showStep();

    auto *plot = chart->findChild<QCustomPlot *>();
    QVERIFY(plot);

    const std::vector<Ink> texts = TextInk(plot);
    QVERIFY(!texts.empty());
    const QRect inside = chart->rect().adjusted(1, 1, -1, -1);
    const QRect area = chart->PlotRect();
    for (const Ink &t : texts) {
        QVERIFY2(!t.box.isEmpty(), qPrintable(t.name + QLatin1String(" is not shown at all")));
        QVERIFY2(inside.contains(t.box),
                 qPrintable(t.name + QLatin1String(" is cut by the chart's edge")));
        QVERIFY2(!area.intersects(t.box),
                 qPrintable(t.name + QLatin1String(" lies in the plotting area")));
    }
    // At least one clear pixel between any two texts.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const QRect a = texts[i].box.adjusted(-1, -1, 1, 1);
            QVERIFY2(!a.intersects(texts[j].box),
                     qPrintable(QStringLiteral("%1 %2 overlaps %3 %4")
                                    .arg(texts[i].name, QDebug::toString(texts[i].box),
                                         texts[j].name, QDebug::toString(texts[j].box))));
        }
    }
}

QTEST_MAIN(tst_ChartLabels)
#include "tst_chartlabels.moc"
