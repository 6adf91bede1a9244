// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>
#include <QStringList>

class QLabel;
class QTableWidget;
class RecordingView;

// The Analysis window's "Recording" section, shown while a recording is open: per recorded sweep
// and for all together, the recorded and the model's spike times, the counts, the coincidence
// factor (window 4 ms), both firing rates and the RMS difference of the subthreshold potential
// (RecordingComparison). The model's traces are the run's own (RecordingView), so the numbers
// are those of the traces on the chart; a sweep the model has not run yet reads "not run yet".
//
// It recomputes only when the recording or a model sweep changed, at the window's refresh.
class RecordingSection : public QGroupBox
{
    Q_OBJECT

public:
    explicit RecordingSection(RecordingView &recordings, QWidget *parent = nullptr);

    static QStringList Columns();
    void Refresh();

private:
    RecordingView &recordings;
    QLabel *lblRecording = nullptr;
    QTableWidget *tblRecording = nullptr;
    bool dirty = true;
};
