// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultFiles.h"

#include "CsvWriter.h"
#include "LayerChart.h"
#include "MessageText.h"
#include "OutputFile.h"
#include "ParameterFile.h"
#include "ParameterSetup.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "RunSetup.h"
#include "SweepRecorder.h"
#include "UserFiles.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>

#include <string>

namespace {

// Puts the save, export and parameter commands into menus and carries them out. The constructor
// makes four actions that the chart's menu and the registered windows' File menus share. A
// triggered command asks for a path through AskForFile, passes it to a function that needs no
// dialog, and gives the returned message to Report, where an empty message means success. Most of
// the work reads the run through the host; LoadParameters is the part that changes it, stopping
// the engine, applying the file's setup and starting again.
QString PictureFailure(const QString &path)
{
    return QStringLiteral("cannot write %1: the picture could not be drawn")
        .arg(QString::fromStdString(QuoteForMessage(QFile::encodeName(path).toStdString())));
}

// The name a plot goes by in the menu: the title of the box it stands in, else its name.
QString PlotTitle(const QCustomPlot *plot, int number)
{
    // The search goes outward from the plot, so the nearest titled box wins, and a box without a
    // title is passed over in favour of one further out.
    for (const QWidget *w = plot->parentWidget(); w; w = w->parentWidget()) {
        if (const auto *box = qobject_cast<const QGroupBox *>(w)) {
            if (!box->title().isEmpty())
                return box->title();
        }
    }
    if (!plot->accessibleName().isEmpty())
        return plot->accessibleName();
    // The number is the plot's place in the window, counted from 1 by FillPlotMenu, so a nameless
    // plot that comes second is "Plot 2" even when the first one has a title.
    return QObject::tr("Plot %1").arg(number);
}

} // namespace

// The host is kept by reference, so it must outlive this object. Without a window there is no
// parent either, and whoever made the object has to delete it.
ResultFiles::ResultFiles(const RunHost &host)
    : QObject(host.window)
    , host(host)
{
    // Owned by the main window, like the chart menu's other actions; by this without one.
    QObject *window = host.window ? static_cast<QObject *>(host.window) : this;
    setObjectName(QStringLiteral("ResultFiles"));
    // The same QAction object goes into several menus, so one connection serves them and disabling
    // an action would disable it everywhere.
    actSaveChartImage = new QAction(tr("Save Chart Image…"), window);
    actSaveChartImage->setObjectName(QStringLiteral("actSaveChartImage"));
    connect(actSaveChartImage, &QAction::triggered, this, &ResultFiles::actSaveChartImageTriggered);
    actExportSweep = new QAction(tr("Export Sweep as CSV…"), window);
    actExportSweep->setObjectName(QStringLiteral("actExportSweep"));
    connect(actExportSweep, &QAction::triggered, this, &ResultFiles::actExportSweepTriggered);
    actSaveParameters = new QAction(tr("Save Parameters…"), window);
    actSaveParameters->setObjectName(QStringLiteral("actSaveParameters"));
    connect(actSaveParameters, &QAction::triggered, this, &ResultFiles::actSaveParametersTriggered);
    actOpenParameters = new QAction(tr("Open Parameters…"), window);
    actOpenParameters->setObjectName(QStringLiteral("actOpenParameters"));
    connect(actOpenParameters, &QAction::triggered, this, &ResultFiles::actOpenParametersTriggered);
}

// The menu does not take ownership of actions added this way, so it may be deleted without taking
// the commands out of the other menus.
void ResultFiles::AddTo(QMenu *menu)
{
    menu->addSeparator();
    menu->addAction(actSaveChartImage);
    menu->addAction(actExportSweep);
    menu->addSeparator();
    menu->addAction(actOpenParameters);
    menu->addAction(actSaveParameters);
}

void ResultFiles::AddToWindowMenu(QMenu *file, QWidget *window)
{
    // DialogParent looks windows up in this list. The entries are guarded pointers, so a window
    // that has been deleted leaves a null entry, not a dangling one.
    windows.append(window);
    // Before the menu's own entries (the separator and Close).
    QAction *before = file->actions().isEmpty() ? nullptr : file->actions().constFirst();
    // Inserting before the same entry again and again keeps the order of the calls: chart, plots,
    // CSV, separator, open, save, then the old entries. For an empty menu the entry is null, and
    // Qt then appends.
    file->insertAction(before, actSaveChartImage);
    QMenu *plots = new QMenu(tr("Save Plot Image"), file);
    plots->setObjectName(QStringLiteral("mnuSavePlotImage"));
    file->insertMenu(before, plots);
    file->insertAction(before, actExportSweep);
    file->insertSeparator(before);
    file->insertAction(before, actOpenParameters);
    file->insertAction(before, actSaveParameters);
    // The window's plots are whatever QCustomPlots it holds when the menu opens.
    connect(file, &QMenu::aboutToShow, plots,
            [this, plots, window] { FillPlotMenu(plots, window); });
    // Filled once now as well, so that the submenu has its entries and its enabled state before
    // the File menu is first opened.
    FillPlotMenu(plots, window);
}

void ResultFiles::FillPlotMenu(QMenu *menu, QWidget *window)
{
    // The entries made below belong to the menu, so clearing deletes them together with their
    // connections, and a refill does not pile up old ones.
    menu->clear();
    int number = 0;
    for (QCustomPlot *plot : window->findChildren<QCustomPlot *>()) {
        // The count goes up for titled plots too, since the fallback name shows the position in
        // the window.
        QAction *action = menu->addAction(PlotTitle(plot, ++number) + QStringLiteral("…"));
        action->setObjectName(QStringLiteral("actSavePlot_") + plot->objectName());
        // The entry can outlive its plot, because the menu is refilled when File opens and not
        // when a plot goes away. The guarded pointer is null by then and the command does nothing.
        QPointer<QCustomPlot> guarded(plot);
        connect(action, &QAction::triggered, this, [this, guarded] {
            if (guarded)
                SavePlotImageInteractive(guarded);
        });
    }
    // With no plot in the window the submenu stays in place but is greyed out.
    menu->setEnabled(number > 0);
}

// ---------------------------------------------------------------------------------------------
// The work

PictureFormat ResultFiles::PictureFormatFor(const QString &path, int filterIndex)
{
    // The filter index counts in the order of PictureFilters: 0 is PNG, 1 is PNG at twice the
    // resolution, 2 is PDF. Lower case makes "trace.PDF" a PDF, whatever filter was chosen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return PictureFormat::Pdf;
    // A ".png" name stays a PNG even under the PDF filter; the filter then merely chooses between
    // the two resolutions.
    if (suffix == QLatin1String("png"))
        return filterIndex == 1 ? PictureFormat::PngDouble : PictureFormat::Png;
    // Any other extension leaves the choice to the filter: "figure.v2" under filter 2 is written
    // as a PDF. An index of -1, for a filter that was not found, ends as a plain PNG.
    return filterIndex == 2 ? PictureFormat::Pdf
        : filterIndex == 1  ? PictureFormat::PngDouble
                            : PictureFormat::Png;
}

// The order is a contract: PictureFormatFor goes by the index, and the suffix lists given to
// AskForFile run parallel to it. A filter added or moved here has to change in those places too.
QStringList ResultFiles::PictureFilters()
{
    return {tr("PNG image (*.png)"), tr("PNG image, twice the resolution (*.png)"),
            tr("PDF document (*.pdf)")};
}

// Takes the snapshot on the spot and hands it on; the menu command takes its own before the dialog
// opens and calls the other overload directly.
QString ResultFiles::SaveChartImage(const QString &path, PictureFormat format)
{
    LayerChart *chart = host.chart;
    if (!chart)
        return PictureFailure(path);
    return SaveChartImage(ChartExport::Take(*chart), path, format);
}

// The chart is still needed beside the snapshot, since the encoder works with both. A picture that
// comes out empty is reported before anything is written, so a file already at the path is not
// touched.
QString ResultFiles::SaveChartImage(const ChartExport::Snapshot &snapshot, const QString &path,
                                    PictureFormat format)
{
    LayerChart *chart = host.chart;
    if (!chart)
        return PictureFailure(path);
    const QByteArray bytes = ChartExport::Encode(*chart, snapshot, format);
    if (bytes.isEmpty())
        return PictureFailure(path);
    return UserFiles::WriteWhole(path, bytes);
}

QString ResultFiles::SavePlotImage(QCustomPlot &plot, const QString &path, PictureFormat format)
{
    // The bytes are complete in memory before the file is opened, so a failed drawing costs no
    // existing file.
    const QByteArray bytes = ChartExport::Encode(plot, format);
    if (bytes.isEmpty())
        return PictureFailure(path);
    return UserFiles::WriteWhole(path, bytes);
}

QString ResultFiles::ExportSweep(const QString &path)
{
    // The units follow the model in force: one whose current is not in picoamperes gets the
    // unitless headings.
    return ExportSweep(host.sweeps, path, !host.engine.InForce().CurrentInPicoamperes());
}

// Uses nothing but its arguments, so it can write a copy of the recorder while the run goes on
// filling the original.
QString ResultFiles::ExportSweep(const SweepRecorder &sweeps, const QString &path, bool modelUnits)
{
    OutputFile file;
    std::string message;
    if (!file.Open(QFile::encodeName(path).toStdString(), message))
        return QString::fromStdString(message);
    CsvWriter writer(file);
    // A cell with a dendrite has its potential after u.
    bool dendrite = false;
    // A first pass over the samples, because the header has to be settled before the first row. A
    // single sample with a dendrite is enough to give the whole file that column.
    sweeps.ForEach(
        [&dendrite](const Sample &sample, std::int64_t) { dendrite |= sample.dendrite; });
    // Header and Row get the same set of columns; if they differed, the values would stand under
    // the wrong headings.
    const CsvColumns columns {true, true, modelUnits, dendrite};
    writer.Header(columns);
    sweeps.ForEach([&writer, &columns](const Sample &sample, std::int64_t sweep) {
        writer.Row(sample, columns, sweep);
    });
    // Must come before Commit, so that rows the writer may still hold are part of the file when it
    // is finished.
    writer.Flush();
    // A failed write is kept by the file, and Commit reports it.
    if (!file.Commit(message))
        return QString::fromStdString(message);
    return {};
}

QString ResultFiles::SaveParameters(const QString &path)
{
    // There is no setup until a neuron type is loaded, and then no file is written.
    const std::optional<RunSetup> setup = SetupOf(host.engine);
    if (!setup)
        return tr("no neuron type is loaded");
    return UserFiles::WriteWhole(path, FormatParameters(ParametersFromSetup(*setup)));
}

QString ResultFiles::LoadParameters(const QString &path)
{
    // Read and checked before the engine is touched, so a return here leaves the present run going
    // undisturbed.
    const ParameterFileResult file = ReadParameterFile(path);
    if (!file.parameters)
        return file.error;
    RunEngine &engine = host.engine;
    // From here on the run is stopped, and each path below has to reach StartRun.
    engine.StopRun();
    // The file's window was checked against its time base, so the engine takes all of it. A file
    // without a protocol was saved from a run of the program's own stimulus, so that is what it
    // brings back, whatever stimulus runs now.
    const RunSetup setup = SetupFromParameters(*file.parameters);
    // This comes before the stimulus is looked at, because OwnStimulus has to answer for the type
    // in force after the file's setup, not for the one before.
    const bool applied = ApplyRunChanges(engine, setup);
    // A cell type with a stimulus of its own (a feature) runs that one, which its load set.
    if (applied && !setup.protocol && !engine.InForce().OwnStimulus())
        engine.SetProtocol(DefaultProtocol());
    // Started before the result is looked at: when the setup was refused, the user gets the
    // message over a running chart and not over a stopped one.
    engine.StartRun();
    if (!applied)
        return tr("'%1': the current-on window does not fit the time base").arg(path);
    host.Status(tr("Parameters loaded from %1").arg(QDir::toNativeSeparators(path)));
    return {};
}

void ResultFiles::OpenParameterFile(const QString &path)
{
    const QString message = LoadParameters(path);
    if (!message.isEmpty())
        QMessageBox::warning(DialogParent(), tr("Open Parameters"), message);
}

// ---------------------------------------------------------------------------------------------
// The commands

QWidget *ResultFiles::DialogParent() const
{
    // The test for null has to come first. A deleted window leaves a null entry in the list, which
    // would match when no window is active, and the dialog would lose the main window as its
    // parent.
    QWidget *active = QApplication::activeWindow();
    if (active && windows.contains(active))
        return active;
    return host.window;
}

std::optional<ResultFiles::Choice> ResultFiles::AskForFile(const QString &title, bool save,
                                                           const QStringList &filters,
                                                           const QStringList &suffixes)
{
    // The dialog lives on the stack and runs its own event loop in exec, so the run and the other
    // windows go on meanwhile. Callers take what they need beforehand or guard it.
    QFileDialog dialog(DialogParent(), title, UserFiles::LastFolder());
    dialog.setObjectName(QStringLiteral("dlgResultFile"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffixes.value(0));
    // Keeps the suffix added to a bare name in step with the filter, so that "trace" becomes
    // "trace.pdf" once the PDF filter is picked.
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, filters, suffixes](const QString &filter) {
                // An index outside the list gives an empty suffix. "All files", second in the open
                // dialog where one suffix is passed, therefore leaves a typed name as it is.
                dialog.setDefaultSuffix(suffixes.value(int(filters.indexOf(filter))));
            });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    // Remembered on acceptance, before any work is done, so the next dialog opens in this folder
    // even if the save fails; a cancelled dialog changes nothing.
    UserFiles::RememberFolder(path);
    // The index is -1 if the dialog's filter is not one of those passed in; PictureFormatFor copes
    // with that.
    return Choice {path, int(filters.indexOf(dialog.selectedNameFilter()))};
}

void ResultFiles::Report(const QString &title, const QString &message, const QString &done)
{
    if (message.isEmpty())
        host.Status(done);
    else
        QMessageBox::warning(DialogParent(), title, message);
}

void ResultFiles::actSaveChartImageTriggered()
{
    LayerChart *chart = host.chart;
    // The picture of the moment the command was chosen, not of when the dialog closes.
    const ChartExport::Snapshot snapshot = ChartExport::Take(*chart);
    const QString title = tr("Save Chart Image");
    // One suffix for each filter in the order of PictureFilters, hence "png" twice.
    const std::optional<Choice> choice
        = AskForFile(title, true, PictureFilters(),
                     {QStringLiteral("png"), QStringLiteral("png"), QStringLiteral("pdf")});
    if (!choice)
        return;
    const QString message = SaveChartImage(snapshot, choice->path,
                                           PictureFormatFor(choice->path, choice->filterIndex));
    Report(title, message,
           tr("Chart image saved to %1").arg(QDir::toNativeSeparators(choice->path)));
}

void ResultFiles::SavePlotImageInteractive(QCustomPlot *plot)
{
    // The plot's window may be closed while the file dialog is open, so the plot is checked again
    // once the dialog returns.
    QPointer<QCustomPlot> guarded(plot);
    const QString title = tr("Save Plot Image");
    const std::optional<Choice> choice
        = AskForFile(title, true, PictureFilters(),
                     {QStringLiteral("png"), QStringLiteral("png"), QStringLiteral("pdf")});
    if (!choice || !guarded)
        return;
    const QString message = SavePlotImage(*guarded, choice->path,
                                          PictureFormatFor(choice->path, choice->filterIndex));
    Report(title, message,
           tr("Plot image saved to %1").arg(QDir::toNativeSeparators(choice->path)));
}

void ResultFiles::actExportSweepTriggered()
{
    // The samples as they are when the command was chosen; the run goes on under the dialog.
    const SweepRecorder sweeps = host.sweeps;
    // Taken together with the samples: a model loaded under the open dialog would otherwise put
    // its units over samples of the old one.
    const bool modelUnits = !host.engine.InForce().CurrentInPicoamperes();
    const QString title = tr("Export Sweep as CSV");
    const std::optional<Choice> choice
        = AskForFile(title, true, {tr("CSV file (*.csv)")}, {QStringLiteral("csv")});
    if (!choice)
        return;
    Report(title, ExportSweep(sweeps, choice->path, modelUnits),
           tr("Sweep exported to %1").arg(QDir::toNativeSeparators(choice->path)));
}

QStringList ResultFiles::ParameterFilters()
{
    return {tr("Spikarium parameters (*.spikarium)")};
}

void ResultFiles::actSaveParametersTriggered()
{
    // The settings as they are when the command was chosen.
    const std::optional<RunSetup> setup = SetupOf(host.engine);
    const QString title = tr("Save Parameters");
    // Said before the file dialog, so that nobody picks a name for a file that cannot be written.
    if (!setup) {
        QMessageBox::warning(DialogParent(), title, tr("no neuron type is loaded"));
        return;
    }
    const std::optional<Choice> choice
        = AskForFile(title, true, ParameterFilters(), {QStringLiteral("spikarium")});
    if (!choice)
        return;
    // Writes the setup taken above. SaveParameters would ask the engine again and could pick up
    // changes made while the dialog was open.
    Report(title,
           UserFiles::WriteWhole(choice->path, FormatParameters(ParametersFromSetup(*setup))),
           tr("Parameters saved to %1").arg(QDir::toNativeSeparators(choice->path)));
}

void ResultFiles::actOpenParametersTriggered()
{
    // The engine is left alone until a file has been accepted, so cancelling does not interrupt
    // the run.
    const std::optional<Choice> choice
        = AskForFile(tr("Open Parameters"), false, ParameterFilters() << tr("All files (*)"),
                     {QStringLiteral("spikarium")});
    if (choice)
        OpenParameterFile(choice->path);
}
