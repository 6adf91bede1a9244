// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChartExport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QCustomPlot;
class QMenu;
class QWidget;
class SweepRecorder;
struct RunHost;

// What the user keeps of a run: the chart as a picture, the sweep's samples as CSV, and the
// settings as a parameter file to come back to or to hand to the batch mode (--params). The
// commands live in the chart's context menu and in the Analysis window's File menu; their actions
// belong to the main window.
//
// Each command takes what it saves at the moment it is chosen (the chart's picture and traces,
// the sweeps' samples), asks for a file (the dialog opens in the folder used last, kept in the
// settings), and writes it through OutputFile, so that a failed save leaves an existing file
// whole. A failure is shown in a message box; the functions below do the work without any
// dialog and return the message instead (empty on success).
class ResultFiles : public QObject
{
    Q_OBJECT

public:
    explicit ResultFiles(const RunHost &host);

    QAction *SaveChartImageAction() const { return actSaveChartImage; }
    QAction *ExportSweepAction() const { return actExportSweep; }
    QAction *SaveParametersAction() const { return actSaveParameters; }
    QAction *OpenParametersAction() const { return actOpenParameters; }

    // Adds the commands to a menu (the chart's context menu).
    void AddTo(QMenu *menu);
    // Adds the commands to a window's File menu (the Analysis window's), before its own entries,
    // with the saving of the window's own plots; their dialogs open over that window while it is
    // the active one.
    void AddToWindowMenu(QMenu *file, QWidget *window);

    // ---- the work, without dialogs
    QString SaveChartImage(const QString &path, PictureFormat format);
    QString SaveChartImage(const ChartExport::Snapshot &snapshot, const QString &path,
                           PictureFormat format);
    QString SavePlotImage(QCustomPlot &plot, const QString &path, PictureFormat format);
    // The last complete sweep and the sweep in progress, whole, columns
    // sweep,tick,t_ms,I_pA,v_mV,u_pA,spike (sweep: the run's sweep, from 0); in the features'
    // model, whose current has no unit, I and u for I_pA and u_pA.
    QString ExportSweep(const QString &path);
    static QString ExportSweep(const SweepRecorder &sweeps, const QString &path,
                               bool modelUnits = false);
    // The present settings: the type loaded last, the eight parameters, the current, the time
    // base and the input window.
    QString SaveParameters(const QString &path);
    // Reads and checks the whole file first; a bad one changes nothing. Then does what loading a
    // type does: stops the run, loads the type and applies the file's settings through the
    // engine, starts a new run, and says in the status bar which file was loaded.
    QString LoadParameters(const QString &path);
    // LoadParameters with its message in a dialog.
    void OpenParameterFile(const QString &path);

    // The format a picture is saved in: the file name's extension decides between PNG and PDF;
    // for a PNG the dialog's filter decides the resolution.
    static PictureFormat PictureFormatFor(const QString &path, int filterIndex);
    // Picture filters of the dialog: PNG, PNG at twice the resolution, PDF.
    static QStringList PictureFilters();
    // The parameter files' filter: "Spikarium parameters (*.spikarium)".
    static QStringList ParameterFilters();

public slots:
    void actSaveChartImageTriggered();
    void actExportSweepTriggered();
    void actSaveParametersTriggered();
    void actOpenParametersTriggered();

private:
    struct Choice
    {
        QString path;
        int filterIndex;
    };
    // A modal file dialog; nothing when cancelled.
    std::optional<Choice> AskForFile(const QString &title, bool save, const QStringList &filters,
                                     const QStringList &suffixes);
    // The window a command was chosen in: a window whose menu holds the commands when it is
    // active, else the main window.
    QWidget *DialogParent() const;
    void Report(const QString &title, const QString &message, const QString &done);
    void SavePlotImageInteractive(QCustomPlot *plot);
    void FillPlotMenu(QMenu *menu, QWidget *window);

    const RunHost &host;
    QList<QPointer<QWidget>> windows; // those whose File menu holds the commands
    QAction *actSaveChartImage = nullptr;
    QAction *actExportSweep = nullptr;
    QAction *actSaveParameters = nullptr;
    QAction *actOpenParameters = nullptr;
};
