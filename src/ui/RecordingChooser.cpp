// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingChooser.h"

#include "RecordedProtocol.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Asks which sweeps and channels of a recording file to use and turns the answer into a Recording.
// The constructor fills the controls from DefaultChoice; the list items and combo entries carry
// indices into the file's sweeps and channels, which Choice reads back. On OK, accept passes them
// to SelectRecording and closes the dialog only when that yields a recording, which is kept in
// selected. Until then the dialog stays open with the reason shown in the error label.
QString ChannelText(const RecordingChannel &channel)
{
    const QString name = QString::fromStdString(channel.name);
    return channel.unit.empty()
        ? name
        : name + QStringLiteral(" (") + QString::fromStdString(channel.unit) + QLatin1Char(')');
}

// With six significant digits 1234567 becomes 1.23457e+06 in an English locale; a caller that
// needs more passes its own precision.
QString Number(double x, int precision = 6)
{
    return QLocale().toString(x, 'g', precision);
}

// The level of a sweep's step (pA) on the stimulus channel: of the stretches of constant current
// the sweep is made of, the one farthest from its holding current; nullopt where the stimulus is
// no series of steps or never leaves the holding current.
std::optional<double> StepLevel(const RecordingFile &file, std::size_t sweep, int channel)
{
    // A negative channel means that no stimulus was chosen, so there is no step to look for.
    if (channel < 0)
        return std::nullopt;
    // The default choice supplies the other settings; only the sweep and the stimulus channel are
    // replaced, so that the protocol found describes this one sweep.
    RecordingChoice one = DefaultChoice(file);
    one.sweeps = {int(sweep)};
    one.stimulusChannel = channel;
    const std::optional<Recording> recording = SelectRecording(file, one);
    // The test for a recording comes first, because front() below needs its single sweep.
    if (!recording || recording->sweeps.front().stimulusPa.empty())
        return std::nullopt;
    const std::optional<Protocol> steps = StepFamilyProtocol(*recording);
    if (!steps)
        return std::nullopt;
    // Stays empty until a level differs from the holding current. With a holding current of 0 and
    // levels 0, -50 and 100 the result is 100; with -50 and 50, equally far away, the first one
    // stays.
    std::optional<double> level;
    for (const Epoch &epoch : steps->epochs) {
        const double value = epoch[EpochField::Level].value;
        if (value != steps->holding
            && (!level || std::fabs(value - steps->holding) > std::fabs(*level - steps->holding)))
            level = value;
    }
    return level;
}

} // namespace

RecordingChooser::RecordingChooser(const QString &fileName, RecordingFile recordingFile,
                                   QWidget *parent)
    : QDialog(parent)
    , fileName(fileName)
    , file(std::move(recordingFile))
{
    setObjectName(QStringLiteral("dlgRecording"));
    setWindowTitle(tr("Spikarium: Open Recording"));

    lblSummary = new QLabel(SummaryText(), this);
    lblSummary->setObjectName(QStringLiteral("lblRecordingSummary"));
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblSummary->setWordWrap(true);

    // The same default serves the step texts in the sweep list and the preselected channels, so
    // the levels listed belong to the stimulus channel first shown.
    const RecordingChoice initial = DefaultChoice(file);

    lstSweeps = new QListWidget(this);
    lstSweeps->setObjectName(QStringLiteral("lstRecordingSweeps"));
    lstSweeps->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (std::size_t i = 0; i < file.sweeps.size(); ++i) {
        const RecordingFileSweep &sweep = file.sweeps[i];
        QString text = tr("Sweep %1: %2 ms")
                           .arg(sweep.number)
                           .arg(Number(double(sweep.Length()) * sweep.intervalMs));
        if (const std::optional<double> level = StepLevel(file, i, initial.stimulusChannel))
            text += tr(", step %1 pA").arg(Number(*level));
        auto *item = new QListWidgetItem(text, lstSweeps);
        // Stores the index into the file's sweeps, not the number shown in the text, which is the
        // file's own and need not match it.
        item->setData(Qt::UserRole, int(i));
    }
    // All sweeps are taken unless the user narrows the selection.
    lstSweeps->selectAll();
    lstSweeps->setMaximumHeight(160);

    // Only channels of the right quantity are offered, so the choice cannot fail on a unit.
    cmbVoltage = new QComboBox(this);
    cmbVoltage->setObjectName(QStringLiteral("cmbRecordingVoltage"));
    cmbStimulus = new QComboBox(this);
    cmbStimulus->setObjectName(QStringLiteral("cmbRecordingStimulus"));
    // The entry for no stimulus carries -1, the value StepLevel also treats as no channel. It is
    // added first, so the box is never empty.
    cmbStimulus->addItem(tr("none"), -1);
    for (std::size_t i = 0; i < file.channels.size(); ++i) {
        const RecordingChannel &channel = file.channels[i];
        if (channel.quantity == Quantity::Voltage)
            cmbVoltage->addItem(ChannelText(channel), int(i));
        else if (channel.quantity == Quantity::Current)
            cmbStimulus->addItem(ChannelText(channel), int(i));
    }
    // findData gives -1 for a channel that is not offered, and the first entry is then taken. If
    // no voltage channel exists the box is empty and its index stays -1.
    cmbVoltage->setCurrentIndex(std::max(0, cmbVoltage->findData(initial.voltageChannel)));
    // For the stimulus the first entry is "none", so a default channel that is not offered leaves
    // the recording without a stimulus.
    cmbStimulus->setCurrentIndex(std::max(0, cmbStimulus->findData(initial.stimulusChannel)));

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblRecordingError"));
    lblError->setWordWrap(true);
    lblError->setStyleSheet(QStringLiteral("color: #b00020"));

    auto *form = new QFormLayout;
    form->addRow(tr("Sweeps to show:"), lstSweeps);
    form->addRow(tr("Voltage channel:"), cmbVoltage);
    form->addRow(tr("Stimulus channel:"), cmbStimulus);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("btnRecordingButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RecordingChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RecordingChooser::reject);
    // Without a voltage channel there is nothing to open, so only Cancel remains.
    if (cmbVoltage->count() == 0) {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
        lblError->setText(tr("The file holds no membrane potential (no channel in V or mV)."));
    }

    // What a reader has to say about how it read the file is for those who ask.
    btnDetails = new QToolButton(this);
    btnDetails->setObjectName(QStringLiteral("btnRecordingDetails"));
    btnDetails->setText(tr("Details"));
    btnDetails->setCheckable(true);
    btnDetails->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnDetails->setArrowType(Qt::RightArrow);
    btnDetails->setAutoRaise(true);
    lblDetails = new QLabel(this);
    lblDetails->setObjectName(QStringLiteral("lblRecordingDetails"));
    lblDetails->setWordWrap(true);
    lblDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QStringList notes;
    for (const std::string &note : file.notes)
        notes << QString::fromStdString(note);
    lblDetails->setText(notes.join(QLatin1Char('\n')));
    lblDetails->setVisible(false);
    // Without notes the button is hidden, and the label below it, hidden just above, then stays
    // closed.
    btnDetails->setVisible(!notes.isEmpty());
    connect(btnDetails, &QToolButton::toggled, this, [this](bool open) {
        btnDetails->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        lblDetails->setVisible(open);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(btnDetails);
    layout->addWidget(lblDetails);
    layout->addLayout(form);
    layout->addWidget(lblError);
    layout->addWidget(buttons);
}

QString RecordingChooser::SummaryText() const
{
    const RecordingSummary summary = Summarize(file);
    QStringList channels;
    for (const RecordingChannel &channel : summary.channels)
        channels << ChannelText(channel);
    // The label shows this as rich text, so names taken from the file are escaped; a < in a
    // channel name would otherwise be read as markup. The units are converted on the way: 20000 Hz
    // shows as 20 kHz, and a total of 1500 ms as 1.5 s.
    QString text
        = tr("<b>%1</b><br>Format: %2<br>Sweeps: %3<br>Channels: %4<br>"
             "Sampling rate: %5 kHz%6<br>Duration: %7 ms per sweep, %8 s in all")
              .arg(fileName.toHtmlEscaped(), QString::fromStdString(summary.format).toHtmlEscaped())
              .arg(summary.sweeps)
              .arg(channels.join(QStringLiteral(", ")).toHtmlEscaped(),
                   Number(summary.sampleRateHz / 1000),
                   summary.uniformRate ? QString() : tr(" (first sweep; others differ)"),
                   Number(summary.sweepDurationMs), Number(summary.totalDurationMs / 1000));
    return text;
}

RecordingChoice RecordingChooser::Choice() const
{
    RecordingChoice choice;
    // Goes through the rows instead of asking for the selected items, so the sweeps come in file
    // order whatever order they were clicked in.
    for (int row = 0; row < lstSweeps->count(); ++row) {
        const QListWidgetItem *item = lstSweeps->item(row);
        if (item->isSelected())
            choice.sweeps.push_back(item->data(Qt::UserRole).toInt());
    }
    // An empty box has no data, and toInt would make 0 of that, which is the index of a real
    // channel. Hence the explicit -1.
    choice.voltageChannel = cmbVoltage->currentIndex() < 0 ? -1 : cmbVoltage->currentData().toInt();
    // Needs no such test, since "none" is there in every case.
    choice.stimulusChannel = cmbStimulus->currentData().toInt();
    return choice;
}

// Replaces QDialog's accept, so the OK button runs these checks before the dialog can close.
void RecordingChooser::accept()
{
    const RecordingChoice choice = Choice();
    // SelectRecording takes no sweeps as all of them; an empty selection here is a mistake.
    if (choice.sweeps.empty()) {
        lblError->setText(tr("Choose at least one sweep."));
        return;
    }
    std::string error;
    std::optional<Recording> recording = SelectRecording(file, choice, &error);
    // The reason given by SelectRecording is shown, and the user can change the choice and try
    // again.
    if (!recording) {
        lblError->setText(QString::fromStdString(error));
        return;
    }
    // Set only on success and before the dialog closes, so the result is in place when the caller
    // learns that it was accepted.
    selected = std::move(recording);
    // Named with its class, since a plain accept() would call this method again.
    QDialog::accept();
}
