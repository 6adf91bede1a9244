// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChartExport.h"
#include "LayerChart.h"

#include <qcustomplot.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

const QColor Hidden(255, 0, 255); // only the hidden layer draws in this colour
const QColor Guide(255, 128, 0); // only the guide (a nullcline's stand-in) is drawn in this one

// Share of the pixels of either image that have no pixel of about their colour (no channel more
// than `threshold` apart) within one pixel in the other: a line or a glyph edge a pixel off
// matches, a missing, misplaced or rescaled element does not.
double UnmatchedShare(const QImage &a, const QImage &b, int threshold)
{
    if (a.size() != b.size())
        return 1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const auto close = [threshold](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= threshold
            && std::abs(qGreen(p) - qGreen(q)) <= threshold
            && std::abs(qBlue(p) - qBlue(q)) <= threshold;
    };
    const auto unmatched = [&](const QImage &from, const QImage &in) {
        qint64 count = 0;
        for (int row = 0; row < from.height(); ++row) {
            for (int col = 0; col < from.width(); ++col) {
                const QRgb p = from.pixel(col, row);
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx)
                        found = in.valid(col + dx, row + dy)
                            && close(p, in.pixel(col + dx, row + dy));
                count += !found;
            }
        }
        return count;
    };
    const qint64 worst = std::max(unmatched(x, y), unmatched(y, x));
    return double(worst) / (double(x.width()) * x.height());
}

int CountColour(const QImage &image, const QColor &colour)
{
    const QImage x = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            n += (p[col] & 0xffffff) == (colour.rgb() & 0xffffff);
    }
    return n;
}

QString Tool(const char *name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Runs a tool; its standard output, or a null array when it failed.
QByteArray Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return QByteArray();
    }
    QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

} // namespace

class TestChartExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pngIsTheWidgetsOwnPicture();
    void doublePngShowsTheSameAtTwiceTheResolution();
    void pdfHasVectorTracesAndLooksLikeThePng();
    void plotPictures();

private:
    // A chart set up as the main window's: three time layers (one hidden) and a phase layer with
    // its scales hidden, captions, cross-hairs, a sweep of traces with a break and a runaway
    // value.
    void BuildChart();

    LayerChart *chart = nullptr;
    int segments = 0; // drawn segments of the visible layers
};

void TestChartExport::init()
{
    chart = new LayerChart;
    BuildChart();
    chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart));
}

void TestChartExport::cleanup()
{
    delete chart;
    chart = nullptr;
}

void TestChartExport::BuildChart()
{
    chart->resize(553, 316);
    chart->SetMargins(QMargins(60, 20, 80, 40));
    chart->SetCaption(QStringLiteral("Time[mSec]"));
    chart->SetSuppressPaint(true);
    chart->SetRange(1, 0, -70, 1000, 40);
    chart->SetRange(2, 0, -10, 1000, 110);
    chart->SetRange(3, 0, -40, 1000, 80);
    chart->SetXControlledBy(2, 1);
    chart->SetXControlledBy(3, 1);
    chart->ScaleX(1).SetVisible(true);
    chart->ScaleY(1).SetVisible(true);
    chart->ScaleY(1).SetCaption(QStringLiteral("Membrain Charge (mV)"));
    chart->ScaleY(2).SetVisible(true);
    chart->ScaleY(2).SetSide(ScaleSide::Right);
    chart->ScaleY(2).SetCaption(QStringLiteral("Input I (pA)"));
    chart->SetCrossHair(1, 1, true, QColor(0, 128, 128), 1);
    chart->SetCrossHair(2, 1, true, QColor(0, 128, 128), 1);
    chart->SetCrossHairPosX(1, 11);
    chart->SetCrossHairPosX(2, 990);
    chart->SetLayerVisible(3, false);
    // A guide, drawn by QCustomPlot under the traces, as the nullclines are.
    ChartGuide guide;
    guide.points = {QPointF(100, -65), QPointF(900, 30)};
    guide.pen = QPen(Guide, 3);
    chart->SetLayerGuides(1, {guide});

    segments = 0;
    double v = -65;
    for (int t = 1; t <= 1000; ++t) {
        const double before = v;
        v = t % 97 == 0 ? 35 : (v >= 30 ? -50 : v + 0.9);
        chart->SetActiveLayer(3);
        chart->SetDataColor(Hidden);
        chart->MoveTo(t - 1, before / 2);
        chart->DrawTo(t, v / 2);
        chart->SetActiveLayer(2);
        chart->SetDataColor(Qt::red);
        chart->SetLineWidth(2);
        const double current = t > 11 && t < 990 ? 65 : 1;
        chart->MoveTo(t - 1, current);
        chart->DrawTo(t, current);
        chart->SetActiveLayer(1);
        chart->SetDataColor(Qt::blue);
        chart->SetLineWidth(1);
        chart->MoveTo(t - 1, before);
        chart->DrawTo(t, v);
        segments += 2;
    }
    // A break and a value far outside the range: neither may reach the picture as a coordinate.
    chart->SetActiveLayer(1);
    chart->MoveTo(500, std::numeric_limits<double>::quiet_NaN());
    chart->DrawTo(501, 0);
    chart->MoveTo(600, 0);
    chart->DrawTo(601, 1e35);
    chart->SetSuppressPaint(false);
}

void TestChartExport::pngIsTheWidgetsOwnPicture()
{
    // The keyboard's probe cross shows only while the chart has the focus, and is no part of
    // the chart's picture; the focus stays where it was.
    chart->setFocusPolicy(Qt::StrongFocus);
    chart->activateWindow();
    chart->setFocus();
    QTRY_VERIFY(chart->hasFocus());
    const QImage unprobed = chart->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QTest::keyClick(chart, Qt::Key_Left);
    QVERIFY(chart->Probe().x() >= 0);
    QVERIFY(chart->grab().toImage().convertToFormat(QImage::Format_ARGB32) != unprobed);

    const QByteArray png = ChartExport::Encode(*chart, PictureFormat::Png);
    QVERIFY(chart->hasFocus());
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage saved = QImage::fromData(png, "png").convertToFormat(QImage::Format_ARGB32);
    chart->clearFocus();
    const QImage shown = chart->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(saved.size(), shown.size());
    QVERIFY(saved == shown);
    QVERIFY(CountColour(saved, Qt::blue) > 500);
    QVERIFY(CountColour(saved, Guide) > 500);
    QCOMPARE(CountColour(saved, Hidden), 0);
}

void TestChartExport::doublePngShowsTheSameAtTwiceTheResolution()
{
    // Made from a snapshot: the next sweep's start, which clears the traces, does not reach it.
    const QImage shown = chart->grab().toImage();
    const ChartExport::Snapshot snapshot = ChartExport::Take(*chart);
    chart->ClearGraf();
    chart->SetSuppressPaint(false);
    const QByteArray png = ChartExport::Encode(*chart, snapshot, PictureFormat::PngDouble);
    const QImage doubled = QImage::fromData(png, "png");
    QCOMPARE(doubled.size(), shown.size() * 2);
    QCOMPARE(CountColour(doubled, Hidden), 0);
    QVERIFY(CountColour(doubled, Guide) > 3 * CountColour(shown, Guide));
    // A one-pixel trace is two device pixels wide: about four times the pixels of the screen.
    const int blue1 = CountColour(shown, Qt::blue);
    const int blue2 = CountColour(doubled, Qt::blue);
    QVERIFY2(blue2 > 3 * blue1 && blue2 < 5 * blue1,
             qPrintable(QString("%1 %2").arg(blue1).arg(blue2)));
    // Every other pixel of it is the screen's picture but for the edges of lines and glyphs.
    const QImage down = doubled.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const double share = UnmatchedShare(down, shown, 96);
    QVERIFY2(share < 0.005, qPrintable(QString::number(share)));
}

void TestChartExport::pdfHasVectorTracesAndLooksLikeThePng()
{
    const QString pdftoppm = Tool("pdftoppm");
    const QString qpdf = Tool("qpdf");
    if (pdftoppm.isEmpty() || qpdf.isEmpty())
        QSKIP("pdftoppm (poppler-utils) and qpdf are needed (scripts/deps.sh installs them)");

    const QByteArray pdf = ChartExport::Encode(*chart, PictureFormat::Pdf);
    QVERIFY(pdf.startsWith("%PDF-"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdfPath = dir.filePath(QStringLiteral("chart.pdf"));
    QFile file(pdfPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();

    // One point of the page is one pixel of the widget, so the page rasterised at 72 dpi is the
    // screen's picture but for where antialiasing and glyph rendering differ.
    const QByteArray ppm = Run(pdftoppm,
                               {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-aa"),
                                QStringLiteral("yes"), QStringLiteral("-aaVector"),
                                QStringLiteral("yes"), QStringLiteral("-singlefile"), pdfPath});
    QVERIFY(!ppm.isNull());
    const QImage printed = QImage::fromData(ppm, "ppm");
    const QImage shown = chart->grab().toImage();
    QCOMPARE(printed.size(), shown.size());
    QCOMPARE(CountColour(printed, Hidden), 0);
    QVERIFY(CountColour(printed, Guide) > CountColour(shown, Guide) / 2);
    const double share = UnmatchedShare(printed, shown, 96);
    QVERIFY2(share < 0.01, qPrintable(QString::number(share)));
    const int blue = CountColour(printed, Qt::blue);
    QVERIFY2(blue > CountColour(shown, Qt::blue) / 2, qPrintable(QString::number(blue)));

    // The traces are paths: a line-to operator for each segment, no image anywhere, and no
    // coordinate from the runaway value.
    const QByteArray qdf = Run(qpdf,
                               {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                                pdfPath, QStringLiteral("-")});
    QVERIFY(!qdf.isNull());
    QVERIFY(!qdf.contains("/Subtype /Image"));
    static const QRegularExpression lineTo(QStringLiteral("^\\S+ \\S+ l$"),
                                           QRegularExpression::MultilineOption);
    const int lines = int(qdf.count("l\n")); // cheap upper bound first
    QVERIFY(lines >= segments);
    int exact = 0;
    double largest = 0;
    for (auto it = lineTo.globalMatch(QString::fromLatin1(qdf)); it.hasNext();) {
        const QStringList parts = it.next().captured(0).split(QLatin1Char(' '));
        largest
            = std::max({largest, std::fabs(parts[0].toDouble()), std::fabs(parts[1].toDouble())});
        ++exact;
    }
    QVERIFY2(exact >= segments, qPrintable(QString("%1 of %2").arg(exact).arg(segments)));
    QVERIFY2(largest < 1e6, qPrintable(QString::number(largest)));
}

void TestChartExport::plotPictures()
{
    QCustomPlot plot;
    plot.resize(400, 300);
    QCPGraph *graph = plot.addGraph();
    for (int i = 0; i < 100; ++i)
        graph->addData(i, std::sin(i / 10.0));
    plot.rescaleAxes();
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    plot.replot();

    const QImage png = QImage::fromData(ChartExport::Encode(plot, PictureFormat::Png), "png");
    QVERIFY(png.convertToFormat(QImage::Format_ARGB32)
            == plot.grab().toImage().convertToFormat(QImage::Format_ARGB32));
    const QImage doubled
        = QImage::fromData(ChartExport::Encode(plot, PictureFormat::PngDouble), "png");
    QCOMPARE(doubled.size(), png.size() * 2);
    const QByteArray pdf = ChartExport::Encode(plot, PictureFormat::Pdf);
    QVERIFY(pdf.startsWith("%PDF-"));

    QCustomPlot empty;
    empty.resize(0, 0);
    QVERIFY(ChartExport::Encode(empty, PictureFormat::Png).isEmpty());
    QVERIFY(ChartExport::Encode(empty, PictureFormat::Pdf).isEmpty());
}

QTEST_MAIN(TestChartExport)
#include "tst_chartexport.moc"
