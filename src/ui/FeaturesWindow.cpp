// SPDX-License-Identifier: GPL-3.0-or-later
#include "FeaturesWindow.h"

#include "PlotInteraction.h"
#include "RunHost.h"
#include "WindowPlacement.h"

#include <qcustomplot.h>

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The figure's layout: four plots to a row.
constexpr int Columns = 4;

// The potential's axis, mV, the same for every plot so that they compare at a glance: from below
// the lowest reset and hyperpolarisation to above the cut-off of 30 mV.
constexpr double VLow = -90;
constexpr double VHigh = 40;

// The stimulus takes this share of a plot's height, beneath the potential.
constexpr int StimulusStretch = 1;
constexpr int PotentialStretch = 3;

// Axis rects are counted in layout order and the title is not one of them, so 0 is the potential
// and 1 the stimulus. Valid once BuildWindow has added the lower rect.
QCPAxisRect *StimulusRect(QCustomPlot *plot)
{
    return plot->axisRect(1);
}

} // namespace

TfrmFeatures::TfrmFeatures(const RunHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , host(host)
{
    setObjectName(QStringLiteral("frmFeatures"));
    setWindowTitle(QStringLiteral("Spikarium: Features"));
    BuildWindow();
}

// The thread is a child of this window, and Qt aborts the program when a running QThread is
// destroyed, so the wait must come before the base class deletes the children. A null worker means
// nothing was started or the thread has already finished.
TfrmFeatures::~TfrmFeatures()
{
    // The sweeps are a fraction of a second's work; the thread holds no pointer into this window
    // but the queued hand-back, which Qt drops with the window.
    if (worker)
        worker->wait();
}

void TfrmFeatures::BuildWindow()
{
    auto *grid = new QGridLayout;
    grid->setSpacing(2);
    const std::vector<Feature> &features = Features();
    for (std::size_t i = 0; i < features.size(); ++i) {
        const Feature &feature = features[i];
        auto *plot = new QCustomPlot(this);
        plot->setObjectName(QStringLiteral("plotFeature_") + QLatin1String(feature.slug));
        const QString name = QString::fromUtf8(feature.name);
        const QChar letter = QChar(QLatin1Char('A').unicode() + char16_t(i));
        plot->setAccessibleName(QStringLiteral("%1: %2").arg(letter).arg(name));
        plot->setToolTip(tr("(%1) %2: click to run it in the main window").arg(letter).arg(name));
        plot->setMinimumSize(200, 130);
        plot->setFocusPolicy(Qt::StrongFocus);
        plot->setCursor(Qt::PointingHandCursor);
        plot->installEventFilter(this);

        QFont small = font();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
        plot->plotLayout()->insertRow(0);
        auto *title = new QCPTextElement(plot, name, small);
        title->setObjectName(QStringLiteral("title"));
        plot->plotLayout()->addElement(0, 0, title);

        QCPAxisRect *top = plot->axisRect(0);
        auto *bottom = new QCPAxisRect(plot);
        plot->plotLayout()->addElement(2, 0, bottom);
        plot->plotLayout()->setRowStretchFactor(1, PotentialStretch);
        plot->plotLayout()->setRowStretchFactor(2, StimulusStretch);
        plot->plotLayout()->setRowSpacing(0);
        // Both share one time axis: the potential's own x axis hides its labels.
        auto *margins = new QCPMarginGroup(plot);
        for (QCPAxisRect *rect : {top, bottom}) {
            rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
            rect->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msBottom);
            rect->setMargins(QMargins(0, 0, 0, 0));
            for (QCPAxis *axis : rect->axes()) {
                axis->setTickLabelFont(small);
                axis->setLabelFont(small);
                axis->setTickLengthIn(2);
                axis->setSubTickLength(0);
            }
            rect->axis(QCPAxis::atBottom)->setRange(0, feature.T);
        }
        top->setAutoMargins(QCP::msLeft | QCP::msRight);
        top->axis(QCPAxis::atBottom)->setTickLabels(false);
        top->axis(QCPAxis::atLeft)->setRange(VLow, VHigh);
        top->axis(QCPAxis::atLeft)->setLabel(tr("mV"));
        bottom->axis(QCPAxis::atLeft)->setLabel(tr("I(t)"));
        bottom->axis(QCPAxis::atLeft)->ticker()->setTickCount(2);
        connect(bottom->axis(QCPAxis::atBottom),
                qOverload<const QCPRange &>(&QCPAxis::rangeChanged), top->axis(QCPAxis::atBottom),
                qOverload<const QCPRange &>(&QCPAxis::setRange));

        QCPGraph *v = plot->addGraph(top->axis(QCPAxis::atBottom), top->axis(QCPAxis::atLeft));
        v->setPen(QPen(QColor(0, 0, 160)));
        v->setName(tr("v"));
        QCPGraph *I
            = plot->addGraph(bottom->axis(QCPAxis::atBottom), bottom->axis(QCPAxis::atLeft));
        I->setPen(QPen(QColor(160, 0, 0)));
        I->setName(tr("I"));

        PlotInteraction::ZoomAndPan(plot);
        plots.push_back(plot);
        grid->addWidget(plot, int(i) / Columns, int(i) % Columns);
    }

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setText(tr("Computing the twenty sweeps…"));
    auto *note = new QLabel(this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);
    note->setText(tr("The features' model (v in mV, t in ms). Beneath each trace its stimulus I, "
                     "in the model's own current units (not pA). Click a plot to run that feature "
                     "live in the main window, with its parameters, stimulus, step and duration."));

    auto *layout = new QVBoxLayout(WindowPlacement::ScrolledContent(this));
    layout->addLayout(grid, 1);
    layout->addWidget(note);
    layout->addWidget(lblStatus);
    WindowPlacement::Manage(this, QSize(980, 760));
}

QCustomPlot *TfrmFeatures::Plot(int index) const
{
    // An index below 0 or past the last plot gives null instead of reading outside the vector;
    // PlotTitle turns that into an empty string.
    return index >= 0 && std::size_t(index) < plots.size() ? plots[std::size_t(index)] : nullptr;
}

QString TfrmFeatures::PlotTitle(int index) const
{
    QCustomPlot *plot = Plot(index);
    if (!plot)
        return {};
    auto *title = qobject_cast<QCPTextElement *>(plot->plotLayout()->element(0, 0));
    return title ? title->text() : QString();
}

// Runs at each showing, also after the window was hidden; Compute returns at once when the sweeps
// exist or are under way.
void TfrmFeatures::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Compute();
}

void TfrmFeatures::Compute()
{
    // There is no gap between the two conditions. The thread queues the hand-back before its
    // finished signal, and both go to this window in that order, so computed is true before worker
    // becomes null.
    if (computed || worker)
        return;
    worker = QThread::create([this] {
        std::vector<FeatureSweepResult> sweeps = ComputeAllFeatureSweeps();
        // Handed back to the GUI thread; dropped if the window is gone by then.
        QMetaObject::invokeMethod(
            this, [this, sweeps = std::move(sweeps)]() mutable { Computed(std::move(sweeps)); },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("FeaturesThread"));
    worker->setParent(this);
    // The window is the context object, so this runs in the GUI thread. Clearing the pointer tells
    // the destructor that there is nothing left to wait for.
    connect(worker, &QThread::finished, this, [this] {
        worker->deleteLater();
        worker = nullptr;
    });
    // Low priority asks the scheduler to favour the GUI and a live run over these sweeps.
    worker->start(QThread::LowPriority);
}

void TfrmFeatures::Computed(std::vector<FeatureSweepResult> sweeps)
{
    results = std::move(sweeps);
    // Set before the signal at the end, so a receiver of FeaturesComputed already finds
    // IsComputed() true and Results() filled.
    computed = true;
    int diverged = 0;
    // Stops at the shorter of the two lists, since ShowSweep indexes both without a check.
    for (std::size_t i = 0; i < results.size() && i < plots.size(); ++i) {
        ShowSweep(int(i));
        diverged += results[i].diverged ? 1 : 0;
    }
    lblStatus->setText(diverged ? tr("%n sweep(s) ran away and stop early.", nullptr, diverged)
                                : QString());
    lblStatus->setVisible(diverged != 0);
    emit FeaturesComputed();
}

void TfrmFeatures::ShowSweep(int index)
{
    QCustomPlot *plot = plots[std::size_t(index)];
    const std::vector<Sample> &samples = results[std::size_t(index)].samples;
    QVector<double> t, v, I;
    t.reserve(qsizetype(samples.size()));
    v.reserve(qsizetype(samples.size()));
    I.reserve(qsizetype(samples.size()));
    // Starting from the first sample rather than 0 keeps a stimulus that never touches zero from
    // being squeezed. With no samples both limits are 0 and the graphs are emptied.
    double lowI = samples.empty() ? 0 : samples.front().IPrecise, highI = lowI;
    for (const Sample &s : samples) {
        t.push_back(s.t);
        v.push_back(s.vPrecise);
        I.push_back(s.IPrecise);
        lowI = std::min(lowI, s.IPrecise);
        highI = std::max(highI, s.IPrecise);
    }
    // The last argument says the times are already ascending, which spares a sort; the samples
    // must therefore be in time order.
    plot->graph(0)->setData(t, v, true);
    plot->graph(1)->setData(t, I, true);
    // The stimulus fills its strip; a margin keeps its steps off the frame.
    const double margin = std::max(highI - lowI, 1e-3) * 0.15;
    StimulusRect(plot)->axis(QCPAxis::atLeft)->setRange(lowI - margin, highI + margin);
    // Each plot redraws in an event of its own: the twenty together take a few ticks, which the
    // run's timer and the user's input then interleave.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

bool TfrmFeatures::eventFilter(QObject *watched, QEvent *event)
{
    const auto it = std::find(plots.begin(), plots.end(), watched);
    if (it == plots.end())
        return QWidget::eventFilter(watched, event);
    const int index = int(it - plots.begin());
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A click runs the feature; a drag looked closer at it. The plot sees the release
        // either way, so that its drag ends.
        if (mouse->button() == Qt::LeftButton && !PlotInteraction::Dragged(*it)
            && (*it)->rect().contains(mouse->position().toPoint()))
            Activate(index);
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            Activate(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmFeatures::Activate(int index)
{
    host.RunLive(Features()[std::size_t(index)]);
}
