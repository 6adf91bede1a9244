// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingFeatures.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class RecordingView;
class RunEngine;

// The Analysis window's "Features" section: the electrophysiologist's measures of every sweep
// (CellFeatures.h) and of the cell. With a recording open, per sweep its value and the model's
// (driven as the recording was, headless, as --features --compare runs it) side by side with
// their difference in units of the fit's scale sigma; without one, the model's own over the
// sweeps of its protocol. The epoch measured is named above the table and can be chosen (0: the
// default one); the recorded sweep drawn over the model can be chosen too, or all of them.
// Save as CSV writes the table as shown (numbers in the C locale); Copy puts it on the
// clipboard as the same text.
//
// It recomputes at the window's refresh only when the recording, the epoch or the model's
// settings changed.
class CellFeaturesSection : public QGroupBox
{
    Q_OBJECT

public:
    CellFeaturesSection(RunEngine &engine, RecordingView &recordings, QWidget *parent = nullptr);

    void Refresh();
    // The table as CSV text: sweep,feature,unit,recorded,model,diff_sigma with a recording,
    // sweep,feature,unit,value without.
    QString Csv() const;
    const std::optional<FeatureReport> &Report() const { return report; }

private:
    void Recompute();
    void SaveCsv();
    void FillSweepChoice();

    RunEngine &engine;
    RecordingView &recordings;
    QLabel *lblFeaturesEpoch = nullptr;
    QSpinBox *sbFeaturesEpoch = nullptr;
    QComboBox *cbRecordingSweep = nullptr;
    QPushButton *btnFeaturesSave = nullptr;
    QPushButton *btnFeaturesCopy = nullptr;
    QTableWidget *tblFeatures = nullptr;
    QLabel *lblFeaturesNote = nullptr; // why the model's spike has no shape

    std::optional<FeatureReport> report;
    QString error; // why there is no report
    QByteArray key; // the settings, recording and epoch of the report
    bool recordingChanged = true;
};
