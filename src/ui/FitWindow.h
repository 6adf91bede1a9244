// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Recording.h"
#include "RecordingFit.h"
#include "RecordingRun.h"
#include "RunSetup.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
struct RunHost;

// "Spikarium: Fit to Recording": fits parameters of the model in use to the recording handed to
// it (RecordingFit.h). Each parameter of the simple model, and each further one the table of the
// cell type in force fits (LS's dendrite), has a check box and its range, starting as the table's;
// the sweeps to fit on are checked in a list, the others are held out and checked afterwards.
// Start runs the fit on a thread of its own (the sweeps of each evaluation on every core) with
// progress, the best G so far and the best model drawn over the recorded sweep chosen beside the
// plot; Cancel ends it with the best found so far. Apply puts the result into the run as one
// step that Undo (or Ctrl+Z in this window) takes back; Save writes it as a parameter file.
class FitWindow : public QWidget
{
    Q_OBJECT

public:
    explicit FitWindow(const RunHost &host, QWidget *parent = nullptr);
    ~FitWindow() override;

    // The recording to fit (copied); the window's choices start afresh for it.
    // name: the recording's file, for the saved file's note of the fit.
    void SetRecording(const Recording &recording, const QString &name = QString());

    // ---- the work, without dialogs (empty on success, else the message)
    QString Start();
    void Cancel();
    bool Running() const { return worker.joinable() && !finishedDelivered; }
    // Waits until the fit that runs has ended and its result is shown (for tests and closing).
    void WaitForFit();
    QString ApplyResult();
    QString UndoApply();
    QString SaveResult(const QString &path);

    const std::optional<FitResult> &Result() const { return result; }
    // The held-out sweeps' G, all together; NaN when there is none or no result.
    double HeldOutGamma() const { return heldOutGamma; }
    QString Message() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    // Coming back to the window after another cell type was loaded brings its table's rows.
    bool event(QEvent *event) override;

private:
    struct ParameterRow
    {
        std::string key; // of the model's table
        QCheckBox *use = nullptr;
        QDoubleSpinBox *low = nullptr;
        QDoubleSpinBox *high = nullptr;
    };

    void BuildWindow();
    // The rows of these keys, in this order: rows already there stay as they are.
    void OfferParameters(const std::vector<std::string> &keys);
    // The rows, their ranges and refusals for the cell type in force, when it is not the one they
    // were made for (always, with force).
    void ResetParameters(bool force);
    void ResetChoices();
    std::optional<FitRequest> RequestFromControls(QString *error) const;
    void ShowProgress(const FitProgress &progress);
    void Finished(const FitResult &fit);
    void DrawBest(const std::vector<double> &values);
    void UpdateButtons();
    void SetMessage(const QString &text, bool error);
    void SaveClicked();

    const RunHost &host;
    std::shared_ptr<const Recording> recording;
    // What the fit started from, for drawing, applying and the held-out check.
    std::optional<FitRequest> running;
    bool runningInFloats = false; // its model keeps float values (the program's)
    std::optional<RecordingDrive> drive;
    std::optional<FitResult> result;
    double heldOutGamma = 0;
    QString recordingName;
    std::vector<double> drawnValues; // the best values the plot shows
    // The run's set-up before Apply, for Undo.
    std::optional<RunSetup> beforeApply;

    std::thread worker;
    std::atomic<bool> cancel {false};
    bool finishedDelivered = true;

    // The simple model's nine, then the fitted keys of the table of the cell type in force that
    // lie beyond them (LS's g_dend and a_dend).
    std::vector<ParameterRow> rows;
    QGroupBox *grpParameters = nullptr;
    std::string parametersFor; // the model and cell type the rows were made for
    QGridLayout *gridParameters = nullptr;
    QListWidget *lstSweeps = nullptr;
    QDoubleSpinBox *spnLambda = nullptr;
    QComboBox *cmbFitObjective = nullptr;
    QDoubleSpinBox *spnMu = nullptr;
    std::optional<double> heldOutFeatures; // the features' mean of the sweeps held out
    QSpinBox *spnSeed = nullptr;
    QSpinBox *spnBudget = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *btnUndo = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnSweepsAll = nullptr;
    QPushButton *btnSweepsNone = nullptr;
    QPushButton *btnSweepsInvert = nullptr;
    QProgressBar *prgFit = nullptr;
    QLabel *lblGamma = nullptr;
    QLabel *lblValues = nullptr;
    QLabel *lblMessage = nullptr;
    QComboBox *cmbShownSweep = nullptr;
    QCustomPlot *plotBest = nullptr;
};
