// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableExport.h"

#include "UserFiles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStringList>
#include <QWidget>

namespace TableExport {

// Formats numbers and text as CSV cells, puts finished CSV on the clipboard or into a file, and
// hangs both commands on a widget. Copy places a tab-separated form beside the raw CSV, while Save
// passes UTF-8 bytes to UserFiles. AddCopyAndSave ties the two to actions that call the csv
// function anew at each trigger, so no text is held between commands. Field doubles inner quotes
// before it adds the outer pair, so a"b becomes "a""b".
QString Field(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Number(double value)
{
    // QString::number ignores the locale, so the decimal mark is a point and never a comma that
    // would split the cell.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString Number(const std::optional<double> &value)
{
    return value ? Number(*value) : QString();
}

QString TabSeparated(const QString &csv)
{
    QStringList lines;
    for (const QString &line : csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList cells;
        QString cell;
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // This test must come before the plain quote test: a doubled quote inside quotes is
            // one literal quote. The line "a""b",c gives the cells a"b and c.
            if (quoted && c == QLatin1Char('"') && i + 1 < line.size()
                && line[i + 1] == QLatin1Char('"')) {
                cell += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && c == QLatin1Char(',')) {
                cells << cell;
                cell.clear();
            } else {
                cell += c;
            }
        }
        // No comma follows the last cell, so it is added here; a line ending in a comma thus keeps
        // its empty last cell.
        cells << cell;
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void Copy(const QString &csv)
{
    if (csv.isEmpty())
        return;
    auto *data = new QMimeData;
    data->setText(TabSeparated(csv));
    data->setData(QStringLiteral("text/csv"), csv.toUtf8());
    // The clipboard takes ownership of data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

QString Save(const QString &path, const QString &csv)
{
    return UserFiles::WriteWhole(path, csv.toUtf8());
}

namespace {

void SaveInteractive(QWidget *parent, const QString &what, const QString &csv)
{
    const QString title = QObject::tr("Save %1 as CSV").arg(what);
    if (csv.isEmpty()) {
        QMessageBox::information(parent, title, QObject::tr("There is nothing to save yet."));
        return;
    }
    QString path = QFileDialog::getSaveFileName(parent, title, UserFiles::LastFolder(),
                                                QObject::tr("CSV file (*.csv)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // Done before the write, so the next dialog opens in this folder even when the write fails.
    UserFiles::RememberFolder(path);
    const QString message = Save(path, csv);
    if (!message.isEmpty())
        QMessageBox::warning(parent, title, message);
}

} // namespace

void AddCopyAndSave(QWidget *section, QMenu *fileMenu, QAction *before, const QString &what,
                    std::function<QString()> csv)
{
    // Only letters go into the object names: "Spike times (ms)" gives actCopySpiketimesms.
    QString name;
    for (const QChar c : what)
        if (c.isLetter())
            name += c;
    auto *copy = new QAction(QObject::tr("Copy %1").arg(what), section);
    copy->setObjectName(QStringLiteral("actCopy") + name);
    copy->setShortcut(QKeySequence::Copy);
    // Limits Ctrl+C to this section and its children, so several sections in one window can each
    // have their own without the shortcut becoming ambiguous.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(copy, &QAction::triggered, section, [csv] { Copy(csv()); });
    auto *save = new QAction(QObject::tr("Save %1 as CSV…").arg(what), section);
    save->setObjectName(QStringLiteral("actSave") + name);
    QObject::connect(save, &QAction::triggered, section,
                     [section, what, csv] { SaveInteractive(section->window(), what, csv()); });
    section->addAction(copy);
    section->addAction(save);
    section->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Ctrl+C needs the focus inside the section: a click on it gives it.
    if (section->focusPolicy() == Qt::NoFocus)
        section->setFocusPolicy(Qt::ClickFocus);
    // The menu shows the section's own action, which goes when the section does. With a null
    // before, Qt appends it at the end.
    if (fileMenu)
        fileMenu->insertAction(before, save);
}

} // namespace TableExport
