// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingSection.h"

#include "RecordingView.h"
#include "TableExport.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Rounds to `precision` significant digits in the default locale's notation, so 12.3456 reads
// 12.35 at the default of 4. An infinite or NaN value reads as a dash, where the CSV leaves the
// field empty.
QString Number(double x, int precision = 4)
{
    return std::isfinite(x) ? QLocale().toString(x, 'g', precision) : QStringLiteral("—");
}

// One decimal is for reading only: 12.34 shows as 12.3, while Csv() writes its times through
// TableExport::Number.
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
    tblRecording = new QTableWidget(0, int(Columns().size()), this);
    tblRecording->setObjectName(QStringLiteral("tblRecording"));
    tblRecording->setHorizontalHeaderLabels(Columns());
    tblRecording->verticalHeader()->setVisible(false);
    tblRecording->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The spike times may be long lists: their columns keep a width and show the whole list as
    // the cell's tooltip; the numbers fit their contents.
    tblRecording->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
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
    setVisible(false);
    // Counts every change, so that a recording reopened under equal settings still differs from
    // the one compared before. Nothing is computed here; the next Refresh() sees the new count.
    connect(&recordings, &RecordingView::RecordingChanged, this, [this] { ++recordingGeneration; });
    TableExport::AddCopyAndSave(this, nullptr, nullptr, tr("Recording Table"),
                                [this] { return Csv(); });
}

RecordingSection::~RecordingSection()
{
    // The worker posts its result to this object, and the thread is its child, which must not be
    // destroyed while running. The flag is read between sweeps, so the wait can last as long as
    // the sweep being run.
    if (thread) {
        cancel->store(true);
        thread->wait();
    }
}

void RecordingSection::AddSaveTo(QMenu *fileMenu, QAction *before)
{
    for (QAction *action : actions())
        if (action->objectName().startsWith(QLatin1String("actSave")))
            fileMenu->insertAction(before, action);
}

// The order is fixed by the column numbers used elsewhere: the constructor and Fill() treat 1 and
// 2 as the spike lists, and Fill() writes 0 to 8 by position.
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

// Compares the results held with what the last Refresh() asked for, not with the engine's settings
// at this moment. It is false before the first result and whenever no settings are wanted.
bool RecordingSection::UpToDate() const
{
    return wanted && shownSettings && shownRecording == wantedRecording
        && SameRun(shownSettings->setup, wanted->setup)
        && shownSettings->protocolGiven == wanted->protocolGiven;
}

void RecordingSection::Refresh()
{
    const Recording *recording = recordings.Current();
    setVisible(recording != nullptr);
    if (!recording) {
        // With nothing wanted, a run still under way is not followed by another when its thread
        // finishes.
        wanted.reset();
        if (tblRecording->rowCount() > 0)
            tblRecording->setRowCount(0);
        return;
    }
    const std::optional<RecordingView::HeadlessSettings> present = recordings.Headless();
    // The first test catches settings present on one side only. The last one can therefore read
    // `wanted` safely: it is reached with `present` set only if both are.
    const bool changed = !present != !wanted || wantedRecording != recordingGeneration
        || (present
            && (!SameRun(present->setup, wanted->setup)
                || present->protocolGiven != wanted->protocolGiven));
    if (changed) {
        wanted = present;
        wantedRecording = recordingGeneration;
        // Needed besides the cancel in Start(), which returns early when the results held fit
        // again. Example: A is shown, B is running and the user goes back to A; this stops B from
        // replacing A.
        if (running && cancel)
            cancel->store(true);
        Start();
        Fill();
    }
}

void RecordingSection::Start()
{
    if (!wanted || UpToDate())
        return;
    // One run at a time: the finished handler below calls Start() again, which then takes whatever
    // is wanted by that time, so several quick changes cost one new run.
    if (thread) {
        // The newest settings start when the cancelled run has finished.
        cancel->store(true);
        return;
    }
    const Recording *current = recordings.Current();
    if (!current)
        return;
    running = true;
    cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 job = ++generation;
    // The worker gets its own copy, because the view may replace or close its recording during the
    // run. The settings and the cancel flag are likewise held by the worker itself.
    const auto recording = std::make_shared<const Recording>(*current);
    const RecordingView::HeadlessSettings settings = *wanted;
    const quint64 recordingJob = wantedRecording;
    const std::shared_ptr<std::atomic<bool>> stop = cancel;
    thread = QThread::create([this, recording, settings, stop, job, recordingJob] {
        QString error;
        RecordingView::Comparison comparison
            = RecordingView::CompareHeadless(*recording, settings, &error, stop.get());
        // A cancelled comparison may lack its later sweeps, so it is dropped rather than shown.
        if (stop->load())
            return;
        // Queued to the GUI thread, where the members and the table are touched; the worker itself
        // changes none of them.
        QMetaObject::invokeMethod(
            this,
            [this, job, settings, recordingJob, comparison = std::move(comparison),
             error]() mutable {
                if (job != generation)
                    return;
                // Set before Done(), whose Fill() asks UpToDate(). These are the run's own
                // settings, not `wanted`, which may have moved on; the table then goes on reading
                // "computing…".
                shownSettings = settings;
                shownRecording = recordingJob;
                Done(job, std::move(comparison), error);
            },
            Qt::QueuedConnection);
    });
    thread->setParent(this);
    thread->setObjectName(QStringLiteral("RecordingCompareThread"));
    // The result was posted before the thread finished, so it arrives first and UpToDate() already
    // counts it here. A run that ended in an error counts too and is not repeated for the same
    // settings.
    connect(thread, &QThread::finished, this, [this] {
        thread->deleteLater();
        // Must be cleared before Start(), which otherwise only cancels and returns.
        thread = nullptr;
        running = false;
        if (wanted && !UpToDate())
            Start();
    });
    thread->start();
}

void RecordingSection::Done(quint64, RecordingView::Comparison comparison, QString error)
{
    shown = std::move(comparison);
    shownError = std::move(error);
    Fill();
    emit ComparisonShown();
}

void RecordingSection::Fill()
{
    const Recording *recording = recordings.Current();
    if (!recording)
        return;
    // Taken once for the heading and all rows, so they agree on whether the results are current.
    const bool upToDate = UpToDate();
    QString text = tr("%1: %2 over the model; Γ with Δ = 4 ms; every sweep run at once")
                       .arg(recordings.Name(), QString::fromStdString(recording->voltageChannel));
    // An error is shown only while it belongs to the present settings; one from an earlier run
    // gives way to "computing…".
    if (!shownError.isEmpty() && upToDate)
        text += QStringLiteral(" (") + shownError + QLatin1Char(')');
    else if (!upToDate)
        text += tr(" (computing…)");
    lblRecording->setText(text);

    const int sweeps = int(recording->sweeps.size());
    // One row for each sweep and a last one for the pooled values.
    tblRecording->setRowCount(sweeps + 1);
    const auto set = [this](int row, int column, const QString &value) {
        auto *item = new QTableWidgetItem(value);
        if (column == 1 || column == 2)
            item->setToolTip(value);
        if (column >= 3)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        tblRecording->setItem(row, column, item);
    };
    const auto fill = [&](int row, const QString &label, const std::optional<SweepComparison> &c) {
        set(row, 0, label);
        // An empty comparison under current results means the sweep was not compared. If the
        // second of three sweeps diverges, the first row has numbers, the other two read "not
        // run", and "all" pools the first alone.
        if (!c || !upToDate) {
            set(row, 1, upToDate ? tr("not run") : tr("computing…"));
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
    // The results held may come from an earlier recording with fewer sweeps, or none may exist
    // yet, hence the bound on the index.
    for (int i = 0; i < sweeps; ++i)
        fill(i, QString::number(recording->sweeps[std::size_t(i)].number),
             i < int(shown.sweeps.size()) ? shown.sweeps[std::size_t(i)] : std::nullopt);
    fill(sweeps, tr("all"), shown.pooled);
}

QString RecordingSection::Csv() const
{
    const Recording *recording = recordings.Current();
    // Also empty while the comparison is being computed, so outdated numbers are never exported.
    if (!recording || !UpToDate())
        return {};
    // The order differs from the table's: the rates follow the error and the spike lists come
    // last. The fields joined in `row` must keep to this header.
    QString csv = QStringLiteral("sweep,spikes_recorded,spikes_model,gamma,rmse_sub_mV,"
                                 "rate_recorded_hz,rate_model_hz,recorded_spikes_ms,"
                                 "model_spikes_ms\n");
    // Spaces separate the times, so a whole list stays in one CSV field.
    const auto times = [](const std::vector<double> &list) {
        QStringList texts;
        for (double t : list)
            texts << TableExport::Number(t);
        return TableExport::Field(texts.join(QLatin1Char(' ')));
    };
    const auto number
        = [](double x) { return std::isfinite(x) ? TableExport::Number(x) : QString(); };
    const auto row = [&](const QString &label, const std::optional<SweepComparison> &c) {
        // A sweep without a comparison gets no line, whereas the table keeps its row as "not run".
        if (!c)
            return;
        csv += label + QLatin1Char(',') + QString::number(c->coincidence.recorded)
            + QLatin1Char(',') + QString::number(c->coincidence.model) + QLatin1Char(',')
            + number(c->coincidence.gamma) + QLatin1Char(',') + number(c->rmseSubMv)
            + QLatin1Char(',') + number(c->recordedRateHz) + QLatin1Char(',')
            + number(c->modelRateHz) + QLatin1Char(',') + times(c->recordedSpikes)
            + QLatin1Char(',') + times(c->modelSpikes) + QLatin1Char('\n');
    };
    for (std::size_t i = 0; i < recording->sweeps.size() && i < shown.sweeps.size(); ++i)
        row(QString::number(recording->sweeps[i].number), shown.sweeps[i]);
    // Left out as well when no sweep could be compared, which leaves the header alone.
    row(QStringLiteral("all"), shown.pooled);
    return csv;
}
