// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Recording.h"

#include <QDialog>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QListWidget;
class QToolButton;

// The small dialog between reading a recording and showing it: what the file holds (format,
// sweeps, channels with their units, sampling rate, duration) and the user's choice of the
// sweeps to show (each with its step level where its stimulus is a series of steps), the voltage
// channel and the stimulus channel (or none); the reader's notes behind a "Details" disclosure. It
// starts at DefaultChoice. OK is taken only for a choice SelectRecording accepts; the dialog then
// holds the selected recording, so the caller never sees an invalid one.
class RecordingChooser : public QDialog
{
    Q_OBJECT

public:
    RecordingChooser(const QString &fileName, RecordingFile file, QWidget *parent = nullptr);

    RecordingChoice Choice() const;
    // The recording as chosen, once accepted.
    const std::optional<Recording> &Selected() const { return selected; }
    // Hands the accepted recording over (a large one is not copied).
    std::optional<Recording> TakeSelected() { return std::exchange(selected, std::nullopt); }
    const QString &FileName() const { return fileName; }

    void accept() override;

private:
    QString SummaryText() const;

    QString fileName;
    RecordingFile file;
    std::optional<Recording> selected;
    QLabel *lblSummary = nullptr;
    QListWidget *lstSweeps = nullptr;
    QComboBox *cmbVoltage = nullptr;
    QComboBox *cmbStimulus = nullptr;
    QLabel *lblError = nullptr;
    QToolButton *btnDetails = nullptr; // shown where the reader left notes
    QLabel *lblDetails = nullptr; // the notes, while btnDetails is checked
};
