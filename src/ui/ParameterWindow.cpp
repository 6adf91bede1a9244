// SPDX-License-Identifier: GPL-3.0-or-later
#include "ParameterWindow.h"

#include "Model.h"
#include "ModelRegistry.h"
#include "RunEngine.h"
#include "WindowPlacement.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Lists the model's table in a grid, one row for each parameter in the table's order, and hands an
// edited value to the engine. The row number is the only link between a cell and its parameter, so
// ValueEdited looks the key up in the table of the model then in force. Each edit, taken or not,
// ends in ShowModel, which rewrites all the cells with the table's signals blocked.
enum Column { KeyColumn, ValueColumn, UnitColumn, MeaningColumn, Columns };

QString Number(double value)
{
    // Fifteen significant digits bring back a decimal as it was typed: 0.1 shows as 0.1, where
    // seventeen would give 0.10000000000000001.
    return QLocale().toString(value, 'g', 15);
}

// Writes a cell's text, keeping its item: the value cell may be the one whose edit is being
// handled.
void SetCell(QTableWidget *table, int row, int column, const QString &text, bool editable)
{
    QTableWidgetItem *item = table->item(row, column);
    // Only a cell that was never filled gets a new item, which the table then owns.
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    item->setText(text);
    // Changes the editable flag alone, so the cell can still be selected and copied from.
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable
                            : item->flags() & ~Qt::ItemIsEditable);
}

} // namespace

ParameterWindow::ParameterWindow(RunEngine &engine, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , engine(engine)
{
    setObjectName(QStringLiteral("frmParameters"));
    setWindowTitle(QStringLiteral("Spikarium: Parameters"));
    auto *layout = new QVBoxLayout(WindowPlacement::ScrolledContent(this));
    auto *about = new QLabel(tr("Every parameter of the model in force, by the key parameter "
                                "files and --set use. Type a value to set it."),
                             this);
    about->setWordWrap(true);
    layout->addWidget(about);
    tblParameters = new QTableWidget(0, Columns, this);
    tblParameters->setObjectName(QStringLiteral("tblParameters"));
    tblParameters->setAccessibleName(tr("Parameters"));
    tblParameters->setHorizontalHeaderLabels(
        {tr("Parameter"), tr("Value"), tr("Unit"), tr("Meaning")});
    tblParameters->verticalHeader()->hide();
    tblParameters->horizontalHeader()->setStretchLastSection(true);
    tblParameters->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tblParameters);
    // Connected before the first ShowModel, which relies on its signal blocker to fill the table
    // without reporting edits.
    connect(tblParameters, &QTableWidget::cellChanged, this, &ParameterWindow::ValueEdited);
    WindowPlacement::Manage(this, QSize(560, 420));
    ShowModel();
}

void ParameterWindow::ShowModel()
{
    const ::Model &model = engine.InForce();
    const std::vector<ModelParameter> &table = model.Table();
    // Writing an item's text or flags emits cellChanged, which would run ValueEdited and from
    // there this method again. Only the widget's own signals are held back; its item model still
    // tells the view to repaint.
    const QSignalBlocker blocker(tblParameters);
    tblParameters->setRowCount(int(table.size()));
    for (int i = 0; i < int(table.size()); ++i) {
        const ModelParameter &row = table[std::size_t(i)];
        const std::optional<double> value = model.Value(row.key);
        SetCell(tblParameters, i, KeyColumn, QString::fromUtf8(row.key), false);
        // A key for which the model gives no value leaves an empty cell, which can still be
        // edited.
        SetCell(tblParameters, i, ValueColumn, value ? Number(*value) : QString(), true);
        SetCell(tblParameters, i, UnitColumn, QString::fromUtf8(row.unit), false);
        SetCell(tblParameters, i, MeaningColumn, QString::fromUtf8(row.hint), false);
    }
    tblParameters->resizeColumnsToContents();
}

void ParameterWindow::ValueEdited(int row, int column)
{
    if (column != ValueColumn)
        return;
    const std::vector<ModelParameter> &table = engine.InForce().Table();
    // The row comes from the grid and the table from the engine, so the index is checked before it
    // is used.
    if (row < 0 || row >= int(table.size()))
        return;
    const QString text = tblParameters->item(row, column)->text().trimmed();
    bool ok = false;
    // The user's locale is tried first, then plain C notation. In German 0,02 is taken by the
    // first and 0.02 by the second, but 1.500 means 1500, because the first reading succeeds.
    double value = QLocale().toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    // The cell shows the value in force afterwards: the one taken (on the program's model: the
    // nearest on its bar's grid), or, for a value refused or text that is no number, the old one.
    if (ok)
        engine.SetValue(table[std::size_t(row)].key, value);
    ShowModel();
}
