// SPDX-License-Identifier: GPL-3.0-or-later
#include "CellFeaturesSection.h"

#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "RecordingView.h"
#include "RunEngine.h"
#include "SweepOverlay.h"
#include "UserFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace {

// Measures the spike features of the loaded model, and of an open recording if there is one, and
// shows them in a table that can be copied or saved as CSV. Refresh refills the sweep list after a
// change of recording, then compares a key of settings, epoch and recording with the last one and
// calls Recompute only if they differ. Recompute replaces the shared report and fills the table
// from it. Csv reads that same report rather than the table, so its numbers keep full precision.
const QString ShapeWhy = QObject::tr("The simple model's spike is a reset within one step: it "
                                     "has no waveform whose threshold, height, width or "
                                     "afterhyperpolarisation could be measured");

// Rounds to four significant digits in the application's default locale: 12.3456 reads 12.35 where
// the decimal sign is a point. An absent value gives an empty cell, which keeps it apart from a
// measured zero.
QString Shown(const std::optional<double> &x)
{
    return x ? QLocale().toString(*x, 'g', 4) : QString();
}

// As the batch mode writes numbers: the shortest text that reads back as the same double.
QString Exact(const std::optional<double> &x)
{
    if (!x)
        return QString();
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot overflow. to_chars ignores the locale: the decimal sign is a point and
    // cannot be taken for the comma between CSV fields.
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, *x);
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    return QString::fromLatin1(text, int(result.ptr - text));
}

// Positive when the model lies above the recording. With 50 recorded, 56 from the model and a
// floor below 5, the scale is 10 % of 50, so the result is 6 / 5 = 1.2. If either value is absent
// the result is absent too.
std::optional<double> Difference(const std::optional<double> &recorded,
                                 const std::optional<double> &model, double floor)
{
    if (!recorded || !model)
        return std::nullopt;
    return (*model - *recorded) / FeatureSigma(*recorded, floor);
}

} // namespace

CellFeaturesSection::CellFeaturesSection(RunEngine &engine, RecordingView &recordings,
                                         QWidget *parent)
    : QGroupBox(tr("Features"), parent)
    , engine(engine)
    , recordings(recordings)
{
    setObjectName(QStringLiteral("gbFeatures"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *epochCaption = new QLabel(tr("&Epoch:"), this);
    sbFeaturesEpoch = new QSpinBox(this);
    sbFeaturesEpoch->setObjectName(QStringLiteral("sbFeaturesEpoch"));
    sbFeaturesEpoch->setRange(0, ProtocolMaxEpochs);
    // QSpinBox shows this text in place of its minimum, so the 0 that Recompute passes on as the
    // epoch reads "default".
    sbFeaturesEpoch->setSpecialValueText(tr("default"));
    sbFeaturesEpoch->setToolTip(tr("The stimulus epoch measured, counted from 1; by default the "
                                   "first step whose level changes from sweep to sweep, else the "
                                   "first step"));
    epochCaption->setBuddy(sbFeaturesEpoch);
    row->addWidget(epochCaption);
    row->addWidget(sbFeaturesEpoch);
    lblFeaturesEpoch = new QLabel(this);
    lblFeaturesEpoch->setObjectName(QStringLiteral("lblFeaturesEpoch"));
    lblFeaturesEpoch->setWordWrap(true);
    row->addWidget(lblFeaturesEpoch, 1);
    auto *sweepCaption = new QLabel(tr("S&weep on the chart:"), this);
    cbRecordingSweep = new QComboBox(this);
    cbRecordingSweep->setObjectName(QStringLiteral("cbRecordingSweep"));
    cbRecordingSweep->setToolTip(tr("The recorded sweep drawn over the model, or all of them"));
    cbRecordingSweep->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sweepCaption->setBuddy(cbRecordingSweep);
    row->addWidget(sweepCaption);
    row->addWidget(cbRecordingSweep);
    btnFeaturesSave = new QPushButton(tr("&Save as CSV…"), this);
    btnFeaturesSave->setObjectName(QStringLiteral("btnFeaturesSave"));
    btnFeaturesCopy = new QPushButton(tr("&Copy"), this);
    btnFeaturesCopy->setObjectName(QStringLiteral("btnFeaturesCopy"));
    row->addWidget(btnFeaturesSave);
    row->addWidget(btnFeaturesCopy);
    layout->addLayout(row);

    tblFeatures = new QTableWidget(0, 6, this);
    tblFeatures->setObjectName(QStringLiteral("tblFeatures"));
    tblFeatures->verticalHeader()->setVisible(false);
    tblFeatures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblFeatures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblFeatures->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tblFeatures->setToolTip(tr("Δ/σ: the model's value less the recorded one, over σ = the "
                               "greater of 10 % of the recorded value and the feature's floor "
                               "(the fit's scale)"));
    tblFeatures->setMinimumHeight(160);
    layout->addWidget(tblFeatures);
    lblFeaturesNote = new QLabel(ShapeWhy
                                     + tr(": the model's ap_threshold, ap_amplitude, "
                                          "ap_half_width and ahp stay empty."),
                                 this);
    lblFeaturesNote->setObjectName(QStringLiteral("lblFeaturesNote"));
    lblFeaturesNote->setWordWrap(true);
    layout->addWidget(lblFeaturesNote);

    // A new epoch is measured at once, without waiting for the next Refresh. Changes of the
    // model's settings have no signal connected here and are found by Refresh through the key.
    connect(sbFeaturesEpoch, qOverload<int>(&QSpinBox::valueChanged), this,
            [this] { Recompute(); });
    // activated comes only from the user's choice. The clear and addItem calls in FillSweepChoice
    // also change the current index, and must not call ChooseSweep by themselves.
    connect(cbRecordingSweep, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        this->recordings.ChooseSweep(cbRecordingSweep->itemData(index).toInt());
    });
    connect(btnFeaturesSave, &QPushButton::clicked, this, [this] { SaveCsv(); });
    connect(btnFeaturesCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(Csv()); });
    // Only notes the change; the next Refresh does the work. An emptied key forces a Recompute,
    // because the key built there holds at least the epoch's digits. This matters when a new
    // recording has the old one's name and the same address.
    connect(&recordings, &RecordingView::RecordingChanged, this, [this] {
        recordingChanged = true;
        key.clear();
    });
}

void CellFeaturesSection::FillSweepChoice()
{
    cbRecordingSweep->clear();
    const Recording *recording = recordings.Current();
    cbRecordingSweep->setEnabled(recording != nullptr);
    if (!recording)
        return;
    cbRecordingSweep->addItem(tr("the model's"), SweepOverlay::FollowFamily);
    cbRecordingSweep->addItem(tr("all"), SweepOverlay::AllRecordingSweeps);
    // The text shows the sweep's own number while the data holds its index: a first sweep numbered
    // 3 reads "sweep 3" and carries 0. The two entries above carry SweepOverlay constants through
    // the same int.
    for (std::size_t s = 0; s < recording->sweeps.size(); ++s)
        cbRecordingSweep->addItem(tr("sweep %1").arg(recording->sweeps[s].number), int(s));
}

void CellFeaturesSection::Refresh()
{
    // The flag starts out true, so the first Refresh sets up the list even if no recording was
    // ever opened.
    if (recordingChanged) {
        recordingChanged = false;
        FillSweepChoice();
    }
    const std::optional<RunSetup> setup = SetupOf(engine);
    // The settings enter the key as parameter text, so a change in a value that FormatParameters
    // writes changes the key. Without a model this part is empty.
    QByteArray now = setup ? FormatParameters(ParametersFromSetup(*setup)) : QByteArray();
    now += QByteArray::number(sbFeaturesEpoch->value());
    if (const Recording *recording = recordings.Current())
        now += recordings.Name().toUtf8() + QByteArray::number(qulonglong(recording));
    if (now == key)
        return;
    // Stored before the measurement and whatever its outcome, so a failure is not tried again at
    // each Refresh but only once something in the key changes.
    key = now;
    Recompute();
}

// Drops the old report first, so that a failure leaves nothing stale for Csv. It ends either with
// a report and a filled table, or with no report, no rows and the reason in the epoch label.
void CellFeaturesSection::Recompute()
{
    report.reset();
    error.clear();
    const std::optional<RunSetup> setup = SetupOf(engine);
    const Recording *recording = recordings.Current();
    const int epoch = sbFeaturesEpoch->value();
    std::string why;
    if (setup) {
        // The recording's own stimulus drives the model, as --features --compare runs it.
        report = recording ? RecordingFeatures(*setup, *recording, false, epoch, &why)
                           : ModelFeatures(*setup, 0, epoch, &why);
    } else {
        why = "no model is loaded";
    }
    error = QString::fromStdString(why);

    // The layout follows what the report holds, not whether a recording is open. The first three
    // columns are common to both forms; the model's value stands in column 4 beside a recording
    // and in column 3 alone.
    const bool compared = report && report->recorded;
    tblFeatures->setColumnCount(compared ? 6 : 4);
    tblFeatures->setHorizontalHeaderLabels(
        compared ? QStringList {tr("sweep"), tr("feature"), tr("unit"), tr("recorded"), tr("model"),
                                tr("Δ/σ")}
                 : QStringList {tr("sweep"), tr("feature"), tr("unit"), tr("model")});
    if (!report) {
        tblFeatures->setRowCount(0);
        lblFeaturesEpoch->setText(tr("Nothing to measure: %1").arg(error));
        return;
    }
    // A report must hold at least one epoch entry, since front() and back() are undefined on an
    // empty container.
    const FeatureEpoch &first = report->epochs.front();
    // The order of the arg calls matters, as each fills the lowest markers left: %1, then %2 to %6
    // together, then %7. epochIndex counts from 0, so index 1 shows as epoch 2. A divergedSweep at
    // or beyond the number of sweeps means that none diverged.
    lblFeaturesEpoch->setText(tr("Epoch %1: %2–%3 ms, %4 to %5 pA over %6 pA%7")
                                  .arg(report->epochIndex + 1)
                                  .arg(QLocale().toString(first.onMs, 'g', 6),
                                       QLocale().toString(first.offMs, 'g', 6),
                                       QLocale().toString(first.levelPa, 'g', 6),
                                       QLocale().toString(report->epochs.back().levelPa, 'g', 6),
                                       QLocale().toString(first.holdingPa, 'g', 6))
                                  .arg(report->divergedSweep < report->model.sweeps.size()
                                           ? tr("; the model diverged in sweep %1")
                                                 .arg(report->sweepNumbers[report->divergedSweep])
                                           : QString()));

    // Must equal the number of put calls below, because setItem needs its row to exist. With 3
    // sweeps the cell's rows start at 3 * SweepFeatureCount.
    const int rows = int(report->model.sweeps.size()) * SweepFeatureCount + CellFeatureCount;
    tblFeatures->setRowCount(rows);
    int r = 0;
    const bool pA = report->currentInPicoamperes;
    // Fills row r and moves on to the next, so the order of the calls is the order of the table.
    // Only the model's value goes through FeatureValue; the recorded one is used as stored.
    const auto put = [&](const QString &sweep, const FeatureInfo &info,
                         const std::optional<double> &recorded, const std::optional<double> &raw) {
        const std::optional<double> model
            = raw ? std::optional<double>(FeatureValue(info, *raw, pA)) : std::nullopt;
        QStringList texts {sweep, QString::fromLatin1(info.key),
                           QString::fromLatin1(FeatureUnit(info, pA))};
        if (compared)
            texts << Shown(recorded) << Shown(model)
                  << Shown(Difference(recorded, model, info.floor));
        else
            texts << Shown(model);
        for (int c = 0; c < texts.size(); ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            if (c >= 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (info.spikeShape && c == (compared ? 4 : 3))
                item->setToolTip(ShapeWhy);
            // The table takes ownership of the item and deletes the one it replaces.
            tblFeatures->setItem(r, c, item);
        }
        ++r;
    };
    // sweepNumbers, the model's sweeps and the recorded sweeps run in parallel: one index s must
    // mean the same sweep in all three.
    for (std::size_t s = 0; s < report->model.sweeps.size(); ++s) {
        for (int f = 0; f < SweepFeatureCount; ++f)
            put(QString::number(report->sweepNumbers[s]), FeatureInfoOf(SweepFeature(f)),
                compared ? report->recorded->sweeps[s][std::size_t(f)] : std::nullopt,
                report->model.sweeps[s][std::size_t(f)]);
    }
    for (int f = 0; f < CellFeatureCount; ++f)
        put(tr("cell"), FeatureInfoOf(CellFeature(f)),
            compared ? report->recorded->cell[std::size_t(f)] : std::nullopt,
            report->model.cell[std::size_t(f)]);
}

QString CellFeaturesSection::Csv() const
{
    if (!report)
        return QString();
    const bool compared = report->recorded.has_value();
    QString text = compared ? QStringLiteral("sweep,feature,unit,recorded,model,diff_sigma\n")
                            : QStringLiteral("sweep,feature,unit,value\n");
    const bool pA = report->currentInPicoamperes;
    // An absent value leaves its field empty but keeps its comma, so the columns stay aligned: a
    // unit of mV, nothing recorded and 5.2 from the model end the line as "mV,,5.2,". Fields are
    // not quoted, so keys and units must contain no comma.
    const auto line = [&](const QString &sweep, const FeatureInfo &info,
                          const std::optional<double> &recorded, const std::optional<double> &raw) {
        const std::optional<double> model
            = raw ? std::optional<double>(FeatureValue(info, *raw, pA)) : std::nullopt;
        text += sweep + ',' + QString::fromLatin1(info.key) + ','
            + QString::fromLatin1(FeatureUnit(info, pA));
        if (compared)
            text += ',' + Exact(recorded) + ',' + Exact(model) + ','
                + Exact(Difference(recorded, model, info.floor));
        else
            text += ',' + Exact(model);
        text += '\n';
    };
    // Same order as the loops in Recompute, which keeps the lines in step with the table's rows.
    for (std::size_t s = 0; s < report->model.sweeps.size(); ++s) {
        for (int f = 0; f < SweepFeatureCount; ++f)
            line(QString::number(report->sweepNumbers[s]), FeatureInfoOf(SweepFeature(f)),
                 compared ? report->recorded->sweeps[s][std::size_t(f)] : std::nullopt,
                 report->model.sweeps[s][std::size_t(f)]);
    }
    // "cell" is a fixed word here, though the table translates it, so a program reading the file
    // finds the same text in every interface language.
    for (int f = 0; f < CellFeatureCount; ++f)
        line(QStringLiteral("cell"), FeatureInfoOf(CellFeature(f)),
             compared ? report->recorded->cell[std::size_t(f)] : std::nullopt,
             report->model.cell[std::size_t(f)]);
    return text;
}

void CellFeaturesSection::SaveCsv()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Features"), UserFiles::LastFolder(), tr("CSV files (*.csv);;All files (*)"));
    // The dialog returns an empty path when it is cancelled; nothing is written or remembered
    // then.
    if (path.isEmpty())
        return;
    // Comes before the write, so the folder is remembered even if writing fails.
    UserFiles::RememberFolder(path);
    // An empty string means success; otherwise it is the message shown to the user.
    const QString failure = UserFiles::WriteWhole(path, Csv().toUtf8());
    if (!failure.isEmpty())
        QMessageBox::warning(this, tr("Save Features"), failure);
}
