// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSection.h"

#include "RecordingView.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Tabulates how the model's spikes and potential compare with each recorded sweep and with all of
// them pooled. Signals from the RecordingView only mark the table as out of date; the next Refresh
// runs the comparison and refills it, so several changes between two refreshes cost one
// comparison. Columns are tied together by position: the headers, the tooltip and alignment rules
// and the values written in Refresh have to change together. Values that are not finite show as a
// dash.
QString Number(double x, int precision = 4)
{
    return std::isfinite(x) ? QLocale().toString(x, 'g', precision) : QStringLiteral("—");
}

// One decimal each: 12.34 and 56 read "12.3, 56.0". A sweep without spikes gives an empty text.
QString Times(const std::vector<double> &times)
{
    QStringList texts;
    for (double t : times)
        texts << QLocale().toString(t, 'f', 1);
    return texts.join(QStringLiteral(", "));
}

} // namespace

RecordingSection::RecordingSection(RecordingView &recordings, QWidget *parent)
    : QGroupBox(tr("Recording"), parent)
    , recordings(recordings)
{
    setObjectName(QStringLiteral("gbRecording"));
    auto *layout = new QVBoxLayout(this);
    lblRecording = new QLabel(this);
    lblRecording->setObjectName(QStringLiteral("lblRecording"));
    lblRecording->setWordWrap(true);
    layout->addWidget(lblRecording);
    // Starts without rows; Refresh sets their number from the comparison.
    tblRecording = new QTableWidget(0, int(Columns().size()), this);
    tblRecording->setObjectName(QStringLiteral("tblRecording"));
    tblRecording->setHorizontalHeaderLabels(Columns());
    tblRecording->verticalHeader()->setVisible(false);
    tblRecording->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The spike times may be long lists: their columns keep a width and show the whole list as
    // the cell's tooltip; the numbers fit their contents.
    tblRecording->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to follow the call above, which sets the mode of all columns at once. A column that fits
    // its contents would also not keep the width set here.
    for (int column : {1, 2}) {
        tblRecording->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
        tblRecording->setColumnWidth(column, 160);
    }
    tblRecording->setWordWrap(false);
    tblRecording->setTextElideMode(Qt::ElideRight);
    tblRecording->setToolTip(tr("A spike is an upward crossing of 0 mV after at least 2 ms below "
                                "it; Γ counts model spikes within ±4 ms of a recorded one; the "
                                "subthreshold error takes the samples more than 5 ms from any "
                                "spike"));
    tblRecording->setMinimumHeight(120);
    layout->addWidget(tblRecording);
    // Stays hidden until a Refresh finds a recording open.
    setVisible(false);
    // RecordingChanged comes on closing as well as on opening, so both reach the table. The flag
    // also starts out true, so the first Refresh does its work without any signal.
    connect(&recordings, &RecordingView::RecordingChanged, this, [this] { dirty = true; });
    connect(&recordings, &RecordingView::ModelSweepEnded, this, [this] { dirty = true; });
}

QStringList RecordingSection::Columns()
{
    return {tr("sweep"),
            tr("recorded spikes (ms)"),
            tr("model spikes (ms)"),
            tr("N rec"),
            tr("N model"),
            tr("Γ"),
            tr("rate rec (Hz)"),
            tr("rate model (Hz)"),
            tr("RMSE sub (mV)")};
}

void RecordingSection::Refresh()
{
    if (!dirty)
        return;
    dirty = false;
    const Recording *recording = recordings.Current();
    setVisible(recording != nullptr);
    if (!recording) {
        // Drops the figures of the closed recording; the section itself has just been hidden.
        tblRecording->setRowCount(0);
        return;
    }
    lblRecording->setText(
        tr("%1: %2 over the model; Γ with Δ = 4 ms")
            .arg(recordings.Name(), QString::fromStdString(recording->voltageChannel)));

    // Holds one entry per recorded sweep, in the recording's order, empty where the model has no
    // trace yet. The loop below relies on this to pair both by index.
    const RecordingView::Comparison comparison = recordings.Compare();
    const int sweeps = int(comparison.sweeps.size());
    // One more row than sweeps, for the pooled figures: three sweeps fill rows 0 to 2 and "all" is
    // row 3.
    tblRecording->setRowCount(sweeps + 1);
    const auto set = [this](int row, int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        if (column == 1 || column == 2)
            item->setToolTip(text);
        if (column >= 3)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The table owns the item and deletes the one it replaces, so every refresh can put in new
        // ones.
        tblRecording->setItem(row, column, item);
    };
    const auto fill = [&](int row, const QString &label, const std::optional<SweepComparison> &c) {
        set(row, 0, label);
        if (!c) {
            set(row, 1, tr("not run yet"));
            // Cells outlive a refresh when the row count stays the same, so the rest of the row is
            // blanked; old figures would otherwise stand beside "not run yet".
            for (int column = 2; column < tblRecording->columnCount(); ++column)
                set(row, column, QString());
            return;
        }
        set(row, 1, Times(c->recordedSpikes));
        set(row, 2, Times(c->modelSpikes));
        set(row, 3, QString::number(c->coincidence.recorded));
        set(row, 4, QString::number(c->coincidence.model));
        set(row, 5, Number(c->coincidence.gamma, 3));
        set(row, 6, Number(c->recordedRateHz));
        set(row, 7, Number(c->modelRateHz));
        set(row, 8, Number(c->rmseSubMv, 3));
    };
    for (int i = 0; i < sweeps; ++i)
        fill(i, QString::number(recording->sweeps[std::size_t(i)].number),
             comparison.sweeps[std::size_t(i)]);
    // Pools only the sweeps compared so far: with 2 of 5 run it covers those 2, and before the
    // first it reads "not run yet".
    fill(sweeps, tr("all"), comparison.pooled);
}
