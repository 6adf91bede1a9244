// SPDX-License-Identifier: GPL-3.0-or-later
#include "StimulusWindow.h"

#include "BuiltinProtocols.h"
#include "PlotInteraction.h"
#include "ProtocolFile.h"
#include "RunEngine.h"
#include "RunHost.h"
#include "UserFiles.h"
#include "WaveformCsv.h"
#include "WindowPlacement.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Edits a stimulus protocol in a table, previews it and hands it to the run. Edit loads a protocol
// into the widgets, and EditedProtocol reads them back on top of the member edited, the last valid
// protocol, which also carries what the table does not hold as text, such as waveform samples.
// User changes arrive in EditChanged, which validates, stores the result, marks overlaps and
// redraws the preview. While code fills the widgets, the flag filling keeps their signals from
// being taken for user input. The run sees nothing of this until Apply queues the protocol with
// the engine.
enum Column { ColEpoch, ColKey, ColValue, ColDelta, ColumnCount };
// The key column's role: the field, or one of these for the rows that are not fields.
constexpr int KeyRole = Qt::UserRole;
// Holds the epoch's index from 0, while the cell shows it from 1.
constexpr int EpochRole = Qt::UserRole + 1;
// Negative, so that these two keys cannot collide with a field's number; EditedProtocol skips rows
// with a negative key.
constexpr int ShapeKey = -1;
constexpr int SamplesKey = -2;

// The shortest text that reads back as the same double, without an exponent for everyday values
// ("20", not "2e+01").
QString ShortNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Whatever is not the slider reads as the window, so callers rule out Binding::None first.
// EditedProtocol compares typed text with these words, which is why they are not translated.
QString BindingText(Binding binding)
{
    return binding == Binding::Slider ? QStringLiteral("slider") : QStringLiteral("window");
}

// An epoch active from t = 0 on starts before it (start < t is strict), and one that lasts the
// largest duration a file allows runs past any sweep's end: the thalamic rebound's slider step
// and pre-pulse. The editor says what these raw numbers mean, and reads the words back as them.
constexpr double FromSweepStart = -1;
constexpr double ToSweepEnd = ProtocolMaxMagnitude;

// WordsValue compares typed text with this same function, so the words shown and the words
// understood agree in any translation.
QString FromSweepStartText()
{
    return QObject::tr("from the sweep's start");
}

QString ToSweepEndText()
{
    return QObject::tr("to the sweep's end");
}

// A bound field shows its binding, whatever number is stored beside it. The words for the sweep's
// start and end need a zero delta, since with one they would hold for the first sweep alone: a
// start of -1 with a delta of 5 is shown as "-1", because the second sweep starts at 4.
QString ValueText(EpochField field, const EpochValue &v)
{
    if (v.binding != Binding::None)
        return BindingText(v.binding);
    if (field == EpochField::Start && v.value == FromSweepStart && v.delta == 0)
        return FromSweepStartText();
    if (field == EpochField::Duration && v.value == ToSweepEnd && v.delta == 0)
        return ToSweepEndText();
    return ShortNumber(v.value);
}

// The raw value of a field's words, if the text is one of them.
std::optional<double> WordsValue(EpochField field, const QString &text)
{
    // Each phrase counts for its own field, so "to the sweep's end" typed as a start is refused as
    // not being a number.
    if (field == EpochField::Start && text.compare(FromSweepStartText(), Qt::CaseInsensitive) == 0)
        return FromSweepStart;
    if (field == EpochField::Duration && text.compare(ToSweepEndText(), Qt::CaseInsensitive) == 0)
        return ToSweepEnd;
    return std::nullopt;
}

// A new epoch of a shape: the built-in protocol's epoch of that shape, else a plain one.
Epoch TemplateEpoch(EpochShape shape)
{
    // Stays null for a waveform, which is built by hand at the end of the function.
    const char *name = nullptr;
    switch (shape) {
    case EpochShape::Step:
        name = "Step (sliders)";
        break;
    case EpochShape::Ramp:
        name = "Ramp";
        break;
    case EpochShape::Pulses:
        name = "Pulse train";
        break;
    case EpochShape::Sine:
        name = "Sine";
        break;
    case EpochShape::Chirp:
        name = "Chirp";
        break;
    case EpochShape::Noise:
        name = "Noise on a step";
        break;
    case EpochShape::Waveform:
        break;
    }
    // The names above must be those of built-in protocols with at least one epoch, because the
    // result is used without a check. The last epoch is taken, so a protocol that puts other
    // epochs first still yields the one wanted.
    if (name)
        return BuiltinProtocol(name)->epochs.back();
    Epoch e;
    e.shape = EpochShape::Waveform;
    // The start follows the current-on window, as far as the caller does not replace it;
    // ShapeChosen puts the old epoch's start here.
    e[EpochField::Start].binding = Binding::Window;
    // A ramp of 100 pA over 100 ms, until a file gives the real samples.
    e.samples = {{0, 0}, {100, 100}};
    return e;
}

} // namespace

TfrmStimulus::TfrmStimulus(const RunHost &host, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , host(host)
{
    setObjectName(QStringLiteral("frmStimulus"));
    setWindowTitle(QStringLiteral("Spikarium: Stimulus"));
    BuildWindow();
    Edit(host.engine.NextProtocol());
    // The one the run has: the built-in it equals is marked, if any.
    for (int row = 0; row < lstProtocols->count(); ++row) {
        // A list entry that yields no protocol, such as one that asks for a file, is passed over.
        // The comparison covers the whole protocol, so a built-in with one changed number is not
        // marked.
        const auto p = BuiltinProtocol(lstProtocols->item(row)->text().toStdString());
        if (p && *p == host.engine.NextProtocol()) {
            const QSignalBlocker block(lstProtocols);
            lstProtocols->setCurrentRow(row);
        }
    }
}

// Builds the widgets without a protocol in them; the constructor calls Edit afterwards, when the
// widgets that EditChanged writes to exist.
void TfrmStimulus::BuildWindow()
{
    lstProtocols = new QListWidget(this);
    lstProtocols->setObjectName(QStringLiteral("lstProtocols"));
    for (const std::string &name : BuiltinProtocolNames())
        lstProtocols->addItem(QString::fromStdString(name));
    lstProtocols->setMaximumWidth(220);
    connect(lstProtocols, &QListWidget::itemClicked, this, &TfrmStimulus::BuiltinClicked);
    connect(lstProtocols, &QListWidget::itemActivated, this, &TfrmStimulus::BuiltinClicked);

    tblEpochs = new QTableWidget(0, ColumnCount, this);
    tblEpochs->setObjectName(QStringLiteral("tblEpochs"));
    tblEpochs->setHorizontalHeaderLabels({tr("Epoch"), tr("Key"), tr("Value"), tr("Δ per sweep")});
    tblEpochs->verticalHeader()->hide();
    tblEpochs->horizontalHeader()->setStretchLastSection(true);
    tblEpochs->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblEpochs->setToolTip(tr("A value is a number, or \"slider\" (the current slider) for the "
                             "current's fields, or \"window\" (the current-on window) for start "
                             "and duration. Units: pA, ms, Hz, degrees."));
    // The signal also comes when code sets an item or its icon, not just when the user types.
    // Functions that do so raise the flag filling around their work.
    connect(tblEpochs, &QTableWidget::itemChanged, this, [this] { EditChanged(); });

    spnSweeps = new QSpinBox(this);
    spnSweeps->setObjectName(QStringLiteral("spnSweeps"));
    // Set before the signal is connected: the minimum of 1 moves the box from its initial 0, and
    // EditChanged would then run while the message label and the preview are not built yet.
    spnSweeps->setRange(1, ProtocolMaxSweeps);
    connect(spnSweeps, &QSpinBox::valueChanged, this, [this] { EditChanged(); });
    spnHolding = new QDoubleSpinBox(this);
    spnHolding->setObjectName(QStringLiteral("spnHolding"));
    spnHolding->setRange(-ProtocolMaxMagnitude, ProtocolMaxMagnitude);
    // EditedProtocol reads the holding current back from this box, so it is kept to three
    // decimals: 12.3456 pA becomes 12.346 pA.
    spnHolding->setDecimals(3);
    spnHolding->setSuffix(QStringLiteral(" pA"));
    connect(spnHolding, &QDoubleSpinBox::valueChanged, this, [this] { EditChanged(); });

    btnAddEpoch = new QPushButton(tr("Add Epoch"), this);
    btnAddEpoch->setObjectName(QStringLiteral("btnAddEpoch"));
    connect(btnAddEpoch, &QPushButton::clicked, this, &TfrmStimulus::AddEpoch);
    btnRemoveEpoch = new QPushButton(tr("Remove Epoch"), this);
    btnRemoveEpoch->setObjectName(QStringLiteral("btnRemoveEpoch"));
    connect(btnRemoveEpoch, &QPushButton::clicked, this, &TfrmStimulus::RemoveEpoch);
    btnOpen = new QPushButton(tr("Open…"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    connect(btnOpen, &QPushButton::clicked, this, &TfrmStimulus::OpenClicked);
    btnSave = new QPushButton(tr("Save…"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    connect(btnSave, &QPushButton::clicked, this, &TfrmStimulus::SaveClicked);
    btnApply = new QPushButton(tr("Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setDefault(true);
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });

    lblOverlap = new QLabel(this);
    lblOverlap->setObjectName(QStringLiteral("lblOverlap"));
    lblOverlap->setWordWrap(true);
    // Hidden until MarkOverlaps finds a pair.
    lblOverlap->setVisible(false);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    // Selectable, so that an error or a path can be copied.
    lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);

    plotPreview = new QCustomPlot(this);
    plotPreview->setObjectName(QStringLiteral("plotPreview"));
    plotPreview->setAccessibleName(tr("Preview"));
    plotPreview->setMinimumHeight(180);
    plotPreview->xAxis->setLabel(tr("t (ms)"));
    plotPreview->yAxis->setLabel(tr("I (pA)"));
    PlotInteraction::ZoomAndPan(plotPreview);

    auto *form = new QFormLayout;
    form->addRow(tr("Sweeps:"), spnSweeps);
    form->addRow(tr("Holding:"), spnHolding);
    auto *epochButtons = new QHBoxLayout;
    epochButtons->addWidget(btnAddEpoch);
    epochButtons->addWidget(btnRemoveEpoch);
    epochButtons->addStretch();
    auto *editor = new QVBoxLayout;
    editor->addLayout(form);
    editor->addWidget(tblEpochs, 1);
    editor->addWidget(lblOverlap);
    editor->addLayout(epochButtons);
    auto *top = new QHBoxLayout;
    top->addWidget(lstProtocols);
    top->addLayout(editor, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnSave);
    buttons->addStretch();
    buttons->addWidget(btnApply);

    auto *layout = new QVBoxLayout(WindowPlacement::ScrolledContent(this));
    layout->addLayout(top, 3);
    layout->addWidget(plotPreview, 2);
    layout->addWidget(lblMessage);
    layout->addLayout(buttons);
    WindowPlacement::Manage(this, QSize(720, 640));
}

// ---------------------------------------------------------------------------------------------
// The editor

void TfrmStimulus::Edit(const Protocol &protocol)
{
    // Has to come first, because EditedProtocol starts from this member: the shapes and the
    // samples are taken from here, not from the table.
    edited = protocol;
    // The boxes are set while the table still shows the previous protocol. A signal let through
    // here would read those old rows into the new epochs.
    filling = true;
    spnSweeps->setValue(protocol.sweeps);
    spnHolding->setValue(protocol.holding);
    filling = false;
    FillTable(protocol);
    // Last, when the table is complete and the flag is down again. This one call validates,
    // previews and sets the message in place of the many signals held back.
    EditChanged();
}

// Called when the run's stimulus may have changed. If the editor shows something else, or text
// that does not parse, its content is replaced by the run's protocol and edits not applied are
// dropped.
void TfrmStimulus::RunProtocolChanged()
{
    const Protocol &run = host.engine.NextProtocol();
    if (const std::optional<Protocol> shown = EditedProtocol(); shown && *shown == run)
        EditChanged(); // the message only: it says that this is the run's
    else
        Edit(run);
}

// Rebuilds the table from scratch: for each epoch a shape row, a row for each field the shape
// uses, and for a waveform a row that sums up its samples. It lowers the flag filling at its end,
// so a caller that needs the flag beyond this call has to raise it again.
void TfrmStimulus::FillTable(const Protocol &protocol)
{
    filling = true;
    tblEpochs->clearContents();
    // Removing the rows deletes the shape boxes in them, so this must not run from within a signal
    // of such a box; ShapeChosen defers its refill for that reason.
    tblEpochs->setRowCount(0);
    auto addRow = [this](int epoch, int key, const QString &keyText) {
        const int row = tblEpochs->rowCount();
        tblEpochs->insertRow(row);
        auto *number = new QTableWidgetItem(QString::number(epoch + 1));
        // Selectable but not editable: this cell and the key cell carry the roles by which
        // EditedProtocol finds the field a row belongs to.
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        number->setData(EpochRole, epoch);
        tblEpochs->setItem(row, ColEpoch, number);
        auto *name = new QTableWidgetItem(keyText);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        name->setData(KeyRole, key);
        tblEpochs->setItem(row, ColKey, name);
        return row;
    };
    for (int i = 0; i < int(protocol.epochs.size()); ++i) {
        const Epoch &e = protocol.epochs[std::size_t(i)];
        int row = addRow(i, ShapeKey, QStringLiteral("shape"));
        auto *shape = new QComboBox;
        shape->setObjectName(QStringLiteral("cmbShape%1").arg(i + 1));
        // The position in the box doubles as the shape's enum value, here and when the selection
        // is read back, so the entries have to be added in enum order without gaps.
        for (int s = 0; s < EpochShapeCount; ++s)
            shape->addItem(QLatin1String(ShapeName(EpochShape(s))));
        // Set before the signal is connected; otherwise filling the table would call ShapeChosen.
        shape->setCurrentIndex(int(e.shape));
        // The epoch's index is captured by value. It stays right because adding or removing an
        // epoch refills the table and makes new boxes.
        connect(shape, &QComboBox::currentIndexChanged, this,
                [this, i](int index) { ShapeChosen(i, EpochShape(index)); });
        tblEpochs->setCellWidget(row, ColValue, shape);
        auto *none = new QTableWidgetItem;
        // The cell has no flags, so no delta can be typed for a shape.
        none->setFlags(Qt::NoItemFlags);
        tblEpochs->setItem(row, ColDelta, none);

        // Fields the shape does not use get no row, but they keep their values in the protocol,
        // which EditedProtocol starts from.
        for (EpochField f : ShapeFields(e.shape)) {
            row = addRow(i, int(f), QLatin1String(FieldName(f)));
            const EpochValue &v = e[f];
            tblEpochs->setItem(row, ColValue, new QTableWidgetItem(ValueText(f, v)));
            tblEpochs->setItem(row, ColDelta, new QTableWidgetItem(ShortNumber(v.delta)));
        }
        if (e.shape == EpochShape::Waveform) {
            row = addRow(i, SamplesKey, QStringLiteral("samples"));
            // The last sample's time is the length: samples at 0, 50 and 100 ms read as "3 samples
            // over 100 ms", and no samples give 0.
            const double length = e.samples.empty() ? 0 : e.samples.back().s;
            auto *samples = new QTableWidgetItem(
                tr("%1 samples over %2 ms").arg(e.samples.size()).arg(ShortNumber(length)));
            samples->setFlags(Qt::ItemIsEnabled);
            tblEpochs->setItem(row, ColValue, samples);
            auto *none2 = new QTableWidgetItem;
            none2->setFlags(Qt::NoItemFlags);
            tblEpochs->setItem(row, ColDelta, none2);
        }
    }
    tblEpochs->resizeColumnsToContents();
    filling = false;
}

// Turns the widgets into a validated protocol, or gives nothing and, if error is given, the first
// problem found. It changes no state, so callers can ask at any time, even while the text is half
// typed.
std::optional<Protocol> TfrmStimulus::EditedProtocol(QString *error) const
{
    auto fail = [error](const QString &message) -> std::optional<Protocol> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // Starting from the last valid protocol brings along the shapes, the samples and the fields
    // without a row; the widgets then overwrite what they show.
    Protocol p = edited;
    p.sweeps = spnSweeps->value();
    p.holding = spnHolding->value();
    for (int row = 0; row < tblEpochs->rowCount(); ++row) {
        const int epoch = tblEpochs->item(row, ColEpoch)->data(EpochRole).toInt();
        const int key = tblEpochs->item(row, ColKey)->data(KeyRole).toInt();
        // Shape and samples rows have negative keys and hold no text to parse. The check of the
        // index keeps a row from reaching past the epochs.
        if (key < 0 || epoch < 0 || epoch >= int(p.epochs.size()))
            continue;
        const auto field = EpochField(key);
        EpochValue &v = p.epochs[std::size_t(epoch)][field];
        const QString name = QLatin1String(FieldName(field));
        const QTableWidgetItem *valueItem = tblEpochs->item(row, ColValue);
        const QString text = valueItem ? valueItem->text().trimmed() : QString();
        const Binding allowed = AllowedBinding(field);
        // A field takes its own binding word and no other: "slider" typed where "window" is
        // allowed falls through to the number test and is refused there.
        if (allowed != Binding::None
            && text.compare(BindingText(allowed), Qt::CaseInsensitive) == 0) {
            // The number stored before stays beside the binding. ValueText ignores it as long as
            // the field is bound.
            v.binding = allowed;
        } else if (const std::optional<double> words = WordsValue(field, text)) {
            v.binding = Binding::None;
            v.value = *words;
        } else {
            bool ok = false;
            // QString reads numbers in the C locale whatever the user's settings, which matches
            // how ShortNumber writes them: "2.5" is accepted, "2,5" is not.
            const double value = text.toDouble(&ok);
            if (!ok) {
                const QString what = allowed == Binding::None
                    ? tr("a number")
                    : tr("a number or \"%1\"").arg(BindingText(allowed));
                return fail(tr("epoch %1: \"%2\" must be %3").arg(epoch + 1).arg(name, what));
            }
            v.binding = Binding::None;
            v.value = value;
        }
        const QTableWidgetItem *deltaItem = tblEpochs->item(row, ColDelta);
        const QString deltaText = deltaItem ? deltaItem->text().trimmed() : QString();
        // An empty delta means no change from sweep to sweep, whereas an empty value above is an
        // error.
        if (deltaText.isEmpty()) {
            v.delta = 0;
        } else {
            bool ok = false;
            const double delta = deltaText.toDouble(&ok);
            if (!ok)
                return fail(tr("epoch %1: \"%2_delta\" must be a number").arg(epoch + 1).arg(name));
            v.delta = delta;
        }
    }
    // A waveform lasts as long as its samples, so a duration typed in the table gives way to the
    // last sample's time. This comes before the validation, which therefore checks the length
    // really used.
    for (Epoch &e : p.epochs)
        if (e.shape == EpochShape::Waveform && !e.samples.empty())
            e[EpochField::Duration].value = e.samples.back().s;
    // The loop above checks the text of single cells; this checks the protocol they make together.
    if (const std::optional<std::string> invalid = ValidateProtocol(p))
        return fail(QString::fromStdString(*invalid));
    return p;
}

void TfrmStimulus::EditChanged()
{
    // Code is writing to the widgets. Its author calls this function once the work is done, if a
    // check is wanted.
    if (filling)
        return;
    QString error;
    const std::optional<Protocol> p = EditedProtocol(&error);
    // With invalid text the preview, the overlap marks and the stored protocol stay those of the
    // last valid state, so a half-typed number does not blank the plot.
    if (!p) {
        SetMessage(error, true);
        return;
    }
    // From now on this is what RemoveEpoch and ShapeChosen fall back on when the text does not
    // parse.
    edited = *p;
    MarkOverlaps(*p);
    // Compared by content, so typing a value back to what the run has turns the message back as
    // well.
    SetMessage(host.engine.NextProtocol() == *p
                   ? tr("This is the stimulus of the run.")
                   : tr("Not applied yet: \"Apply\" runs it from the next sweep."),
               false);
    UpdatePreview(*p);
}

void TfrmStimulus::AddEpoch()
{
    QString error;
    const std::optional<Protocol> p = EditedProtocol(&error);
    // Adding needs valid text: going on from the stored protocol would silently drop what the user
    // is typing.
    if (!p) {
        SetMessage(error, true);
        return;
    }
    if (int(p->epochs.size()) >= ProtocolMaxEpochs) {
        SetMessage(tr("at most %1 epochs").arg(ProtocolMaxEpochs), true);
        return;
    }
    Protocol next = *p;
    Epoch e = TemplateEpoch(EpochShape::Step);
    // The first epoch of an empty protocol keeps the start and duration of the template. Later
    // ones get plain numbers instead.
    if (!next.epochs.empty()) {
        // After the last one, so that it overrides nothing before it: to the sweep's end, or for
        // 100 ms where the last one reaches that far.
        const RunEngine &engine = host.engine;
        // The end is that of the last epoch in the first sweep, with the slider and window as they
        // are now. The new epoch gets this number with no delta, so it does not move along if the
        // last one shifts from sweep to sweep.
        const double start = EpochSpan(next.epochs.back(), 0, engine.Controls()).end;
        const double left = engine.SweepLength() - start;
        e[EpochField::Start] = {start, 0, Binding::None};
        // In a 1000 ms sweep, a last epoch ending at 600 ms gives a start of 600 and a duration of
        // 400. One ending at 1000 ms leaves nothing, and the new epoch gets 100 ms.
        e[EpochField::Duration] = {left > 0 ? left : 100, 0, Binding::None};
    }
    next.epochs.push_back(e);
    Edit(next);
}

void TfrmStimulus::RemoveEpoch()
{
    // Any row of an epoch will do, as each carries the epoch's index.
    const int row = tblEpochs->currentRow();
    if (row < 0) {
        SetMessage(tr("Select a row of the epoch to remove."), true);
        return;
    }
    const int epoch = tblEpochs->item(row, ColEpoch)->data(EpochRole).toInt();
    QString error;
    std::optional<Protocol> p = EditedProtocol(&error);
    // Text that does not parse must not block the removal, since it may stand in the very epoch to
    // be removed. The last valid protocol is used then, and it has the same epochs in the same
    // order, because typing changes values but not the list.
    Protocol next = p ? *p : edited;
    if (epoch >= 0 && epoch < int(next.epochs.size()))
        next.epochs.erase(next.epochs.begin() + epoch);
    Edit(next);
}

void TfrmStimulus::ShapeChosen(int epoch, EpochShape shape)
{
    // As in RemoveEpoch, unreadable text is replaced by the last valid state, so a shape can still
    // be chosen.
    std::optional<Protocol> p = EditedProtocol();
    Protocol next = p ? *p : edited;
    if (epoch < 0 || epoch >= int(next.epochs.size()))
        return;
    const Epoch old = next.epochs[std::size_t(epoch)];
    // Amplitudes and the other values come from the template; what the old shape had is not
    // carried over, apart from the start and, below, the duration.
    Epoch e = TemplateEpoch(shape);
    // The epoch stays where it was.
    e[EpochField::Start] = old[EpochField::Start];
    // A waveform's duration belongs to its samples, so it is not passed on in either direction: a
    // step that becomes a waveform takes its samples' length, and a waveform that becomes a step
    // gets the template's duration.
    if (shape != EpochShape::Waveform)
        e[EpochField::Duration] = old.shape == EpochShape::Waveform ? e[EpochField::Duration]
                                                                    : old[EpochField::Duration];
    next.epochs[std::size_t(epoch)] = e;
    // After the combo box's signal has returned: refilling the table deletes the box.
    QMetaObject::invokeMethod(
        this, [this, next] { Edit(next); }, Qt::QueuedConnection);
}

// Draws each sweep of the protocol as a graph of its own, computed by a ProtocolRunner of its own,
// so the engine's run is read but not disturbed.
void TfrmStimulus::UpdatePreview(const Protocol &protocol)
{
    const RunEngine &engine = host.engine;
    // The sweep of the model in force (a feature's own duration), on a grid of whole steps of at
    // least 1 ms.
    const double T = std::max(1, engine.SweepLength());
    // The step is cut to whole milliseconds before the minimum applies: 0.25 ms becomes 1 and 2.5
    // ms becomes 2.
    const double dt = std::max(1, int(engine.StepLength()));
    const ProtocolControls controls = engine.Controls();
    plotPreview->clearGraphs();
    ProtocolRunner runner;
    double low = 0;
    double high = 0;
    // One more than the number of steps, so that both ends are drawn: 500 ms at 1 ms gives 501
    // points, from 0 to 500.
    const int steps = int(T / dt) + 1;
    for (int n = 0; n < protocol.sweeps; ++n) {
        QVector<double> t(steps);
        QVector<double> current(steps);
        // The runner is set to the sweep before it is asked for currents, and then asked in order
        // of time, as in a real sweep.
        runner.StartSweep(protocol, n);
        for (int i = 0; i < steps; ++i) {
            t[i] = i * dt;
            // As the neuron gets it: a float.
            current[i] = double(float(runner.Current(t[i], dt, controls)));
            // The first point sets both limits in place of their initial 0. Currents between 50
            // and 150 pA thus fill the plot without the axis being stretched down to zero.
            low = (n == 0 && i == 0) ? current[i] : std::min(low, current[i]);
            high = (n == 0 && i == 0) ? current[i] : std::max(high, current[i]);
        }
        QCPGraph *graph = plotPreview->addGraph();
        // One sequential palette, from dark blue to orange, sweep 0 first.
        const double f = protocol.sweeps > 1 ? double(n) / (protocol.sweeps - 1) : 0;
        // The fraction runs from 0 for the first sweep to 1 for the last, and a single sweep gets
        // 0, which avoids a division by zero. Five sweeps have hues of 0.62, 0.4825, 0.345, 0.2075
        // and 0.07.
        graph->setPen(QPen(QColor::fromHsvF(0.62 - 0.55 * f, 0.85, 0.55 + 0.35 * f), 1.2));
        // The last argument tells QCustomPlot that the times are sorted already, which the loop
        // above guarantees.
        graph->setData(t, current, true);
    }
    // Currents from -20 to 100 pA get a margin of 9.6 and an axis from -29.6 to 109.6. The minimum
    // of 1 pA keeps a constant current from giving an axis of no height.
    const double margin = std::max(1.0, (high - low) * 0.08);
    // The ranges are set on each redraw, so a zoom made by the user lasts until the next valid
    // edit.
    plotPreview->xAxis->setRange(0, T);
    plotPreview->yAxis->setRange(low - margin, high + margin);
    plotPreview->replot();
}

void TfrmStimulus::MarkOverlaps(const Protocol &protocol)
{
    // The pairs hold indices from 0 and depend on the slider and the window as they are now, so
    // the marks are as old as the last call.
    const std::vector<std::pair<int, int>> pairs
        = OverlappingEpochs(protocol, host.engine.Controls());
    std::vector<bool> marked(protocol.epochs.size(), false);
    QStringList names;
    for (const auto &[first, second] : pairs) {
        marked[std::size_t(first)] = marked[std::size_t(second)] = true;
        // Counted from 1 as in the table: the pair 0 and 2 reads "1 and 3".
        names << tr("%1 and %2").arg(first + 1).arg(second + 1);
    }
    const QString why = tr("Where epochs overlap, the later one in the list wins.");
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // Setting an icon or a tooltip makes the table report a changed item. Without the flag that
    // would lead to EditChanged, which calls this function again.
    filling = true;
    for (int row = 0; row < tblEpochs->rowCount(); ++row) {
        QTableWidgetItem *number = tblEpochs->item(row, ColEpoch);
        const int epoch = number->data(EpochRole).toInt();
        const bool overlaps
            = epoch >= 0 && epoch < int(marked.size()) && marked[std::size_t(epoch)];
        // Rows without an overlap get an empty icon, which removes a mark left from an earlier
        // state.
        number->setData(Qt::DecorationRole, overlaps ? warning : QIcon());
        number->setToolTip(overlaps ? why : QString());
    }
    filling = false;
    lblOverlap->setVisible(!pairs.empty());
    lblOverlap->setText(pairs.empty() ? QString()
                                      : tr("Epochs %1 overlap: where they do, the later one in "
                                           "the list wins.")
                                            .arg(names.join(QStringLiteral(", "))));
}

void TfrmStimulus::SetMessage(const QString &text, bool error)
{
    lblMessage->setText(text);
    // An empty style sheet gives the label its normal colour back after an error.
    lblMessage->setStyleSheet(error ? QStringLiteral("color: #b00020;") : QString());
}

QString TfrmStimulus::Message() const
{
    return lblMessage->text();
}

// ---------------------------------------------------------------------------------------------
// Built-ins, files, Apply

void TfrmStimulus::ChooseBuiltin(const QString &name)
{
    // This entry stands for no fixed protocol but asks for a CSV file. Cancelling leaves the
    // editor as it was.
    if (name.toStdString() == WaveformFromFileName()) {
        const QString path
            = QFileDialog::getOpenFileName(this, tr("Waveform from File"), UserFiles::LastFolder(),
                                           tr("Waveform CSV, t_ms,I_pA (*.csv);;All files (*)"));
        if (!path.isEmpty()) {
            UserFiles::RememberFolder(path);
            OpenWaveform(path);
        }
        return;
    }
    // The built-in goes into the editor and nowhere else; it takes an Apply to run it. A name that
    // is not known does nothing.
    if (const std::optional<Protocol> p = BuiltinProtocol(name.toStdString()))
        Edit(*p);
}

void TfrmStimulus::BuiltinClicked()
{
    if (const QListWidgetItem *item = lstProtocols->currentItem())
        ChooseBuiltin(item->text());
}

// Returns the message of a failure, or an empty string once the protocol is queued. Invalid text
// queues nothing, so the run keeps its stimulus.
QString TfrmStimulus::Apply()
{
    QString error;
    const std::optional<Protocol> p = EditedProtocol(&error);
    if (!p) {
        SetMessage(error, true);
        return error;
    }
    // Queued and not set at once, so the sweep in progress finishes with the stimulus it began
    // with.
    host.engine.QueueProtocol(*p);
    SetMessage(tr("Applied: the stimulus takes effect at the start of the next sweep."), false);
    return {};
}

QString TfrmStimulus::OpenProtocol(const QString &path)
{
    const ProtocolFileResult read = ReadProtocolFile(path);
    // The file is read completely before the editor changes, so one that cannot be read leaves the
    // present edits alone.
    if (!read.protocol) {
        SetMessage(read.error, true);
        return read.error;
    }
    Edit(*read.protocol);
    // After Edit, which ends by setting a message of its own that would otherwise cover this one.
    SetMessage(tr("Opened %1; \"Apply\" runs it.").arg(QDir::toNativeSeparators(path)), false);
    return {};
}

// The CSV yields a whole protocol, so it replaces everything in the editor and is not added as a
// further epoch.
QString TfrmStimulus::OpenWaveform(const QString &path)
{
    const ProtocolFileResult read = ReadWaveformCsv(path);
    if (!read.protocol) {
        SetMessage(read.error, true);
        return read.error;
    }
    Edit(*read.protocol);
    SetMessage(tr("Waveform read from %1; \"Apply\" runs it.").arg(QDir::toNativeSeparators(path)),
               false);
    return {};
}

// Saves what the editor shows, whether or not it has been applied; text that does not parse is
// reported and no file is written.
QString TfrmStimulus::SaveProtocol(const QString &path)
{
    QString error;
    const std::optional<Protocol> p = EditedProtocol(&error);
    if (!p) {
        SetMessage(error, true);
        return error;
    }
    error = UserFiles::WriteWhole(path, FormatProtocol(*p));
    if (!error.isEmpty()) {
        SetMessage(error, true);
        return error;
    }
    SetMessage(tr("Saved to %1").arg(QDir::toNativeSeparators(path)), false);
    return {};
}

QString TfrmStimulus::ProtocolFilter()
{
    return tr("Spikarium protocol (*.spikarium-protocol)");
}

void TfrmStimulus::OpenClicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open Protocol"), UserFiles::LastFolder(),
        ProtocolFilter() + QStringLiteral(";;") + tr("Spikarium parameters (*.spikarium)")
            + QStringLiteral(";;") + tr("All files (*)"));
    if (path.isEmpty())
        return;
    // Remembered before the file is read, so that after a failed read the next dialog still opens
    // in the same folder.
    UserFiles::RememberFolder(path);
    OpenProtocol(path);
}

void TfrmStimulus::SaveClicked()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Save Protocol"), UserFiles::LastFolder(),
                                                ProtocolFilter());
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".spikarium-protocol");
    UserFiles::RememberFolder(path);
    SaveProtocol(path);
}
