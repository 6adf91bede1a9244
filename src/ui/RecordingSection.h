// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingView.h"

#include <QGroupBox>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QTableWidget;
class QThread;

// The Analysis window's "Recording" section, shown while a recording is open: per recorded sweep
// and for all together, the recorded and the model's spike times, the counts, the coincidence
// factor (window 4 ms), both firing rates and the RMS difference of the subthreshold potential
// (RecordingComparison). Every sweep is run at once on headless engines off the GUI thread, as
// --compare runs it (RecordingView::CompareHeadless: the same numbers), while the chart goes on
// live; until they are done the rows read "computing…".
//
// It recomputes when the recording or the run's settings changed, at the window's refresh. The
// table can be copied (Ctrl+C) and saved as CSV.
class RecordingSection : public QGroupBox
{
    Q_OBJECT

public:
    explicit RecordingSection(RecordingView &recordings, QWidget *parent = nullptr);
    ~RecordingSection() override;

    static QStringList Columns();
    void Refresh();
    // Whether the table holds the comparison of the present recording and settings.
    bool UpToDate() const;
    const RecordingView::Comparison &Shown() const { return shown; }
    // The table as CSV: the columns of --compare and the rates; empty without a recording.
    QString Csv() const;
    // Adds "Save Recording Table as CSV…" to a File menu before `before`.
    void AddSaveTo(QMenu *fileMenu, QAction *before);

signals:
    void ComparisonShown();

private:
    void Start();
    void Done(quint64 generation, RecordingView::Comparison comparison, QString error);
    void Fill();

    RecordingView &recordings;
    QLabel *lblRecording = nullptr;
    QTableWidget *tblRecording = nullptr;
    quint64 recordingGeneration = 0; // counts the recordings shown
    std::optional<RecordingView::HeadlessSettings> wanted;
    quint64 wantedRecording = 0;
    std::optional<RecordingView::HeadlessSettings> shownSettings;
    quint64 shownRecording = 0;
    RecordingView::Comparison shown;
    QString shownError;
    bool running = false;
    std::shared_ptr<std::atomic<bool>> cancel;
    quint64 generation = 0;
    QThread *thread = nullptr;
};
