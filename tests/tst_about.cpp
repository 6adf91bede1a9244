// SPDX-License-Identifier: GPL-3.0-or-later
// The about box, filled from this test's own executable, which the build gives a version block.
#include "uAbout.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList memoLines(const TfrmAbout &box)
{
    const QString text = box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"))->toPlainText();
    // Splitting an empty string at a newline gives a list with one empty string in it, not an
    // empty list. The separate answer for an empty memo lets noVersionInformation compare the
    // result with a plain QStringList().
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The found label is used at once, so name must be the object name of a QLabel inside the box.
QString labelText(const TfrmAbout &box, const char *name)
{
    return box.findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

// Checks the about box in three states: as constructed, filled by ShowVersion() from the running
// executable, and filled by ShowVersionOf() from a named file without a version block. Each test
// function, and each data row, builds its own TfrmAbout on the stack, so no texts or sizes carry
// over from one to the next. The remaining tests close the box by mouse and keyboard, try to edit
// the memo, enlarge a header font and ask the accessibility layer what it sees.
class tst_About : public QObject
{
    Q_OBJECT
private slots:
    void declared();
    void showsTheRunningExecutable();
    void noVersionInformation();
    void repeatedShowingIsStable();
    void hiding();
    void keys_data();
    void keys();
    void memoIsReadOnlyButSelectable();
    void headerFitsThePanel_data();
    void headerFitsThePanel();
    void isADialogToAssistiveTechnology();
};

void tst_About::declared()
{
    TfrmAbout box;
    QCOMPARE(box.objectName(), QStringLiteral("frmAbout"));
    QVERIFY(!box.isVisible());
    // The real width of this build, once.
    QCOMPARE(box.windowTitle(), QStringLiteral("About box: (%1 Bit)").arg(int(sizeof(void *) * 8)));
    // With this attribute off, Qt does not count the box when it decides whether the last window
    // has closed, so closing it does not end the application.
    QVERIFY(!box.testAttribute(Qt::WA_QuitOnClose));

    for (const char *name : {"pnlAbout", "gradient", "lblProductName", "ProgramIcon", "lblVersion",
                             "lblComments", "lblCompanyName", "lblCredit", "moInfo", "OKButton"})
        QVERIFY2(box.findChild<QWidget *>(QLatin1String(name)), name);
    // isHidden() is the right question here: isVisible() is false for any child of a box that has
    // not been shown, whereas isHidden() tells that the gradient was hidden in its own right.
    QVERIFY(box.findChild<QWidget *>(QStringLiteral("gradient"))->isHidden());
    // Until a file is read, the labels hold their own object names, two of them with a colon.
    // noVersionInformation relies on these texts to see which labels were left alone.
    QCOMPARE(labelText(box, "lblProductName"), QStringLiteral("lblProductName"));
    QCOMPARE(labelText(box, "lblVersion"), QStringLiteral("lblVersion:"));
    QCOMPARE(labelText(box, "lblComments"), QStringLiteral("lblComments:"));
    QCOMPARE(labelText(box, "lblCompanyName"), QStringLiteral("lblCompanyName"));
    QVERIFY(!box.findChild<QLabel *>(QStringLiteral("ProgramIcon"))->pixmap().isNull());

    auto *memo = box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"));
    QVERIFY(memo->isReadOnly());
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->toPlainText(), QStringLiteral("moInfo"));
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("OKButton"));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QVERIFY(ok->isDefault());
    // Tab order: the memo, then OK (Tab leaves the memo instead of typing a tab).
    QVERIFY(memo->tabChangesFocus());
    QWidget *next = memo->nextInFocusChain();
    // The focus chain is a ring, so the walk ends at the memo at the latest, and the comparison
    // below then fails. Widgets that Tab does not reach are stepped over.
    while (next != memo && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    QCOMPARE(next, ok);
    // This is the size with no version lines. The box has to come back to it for a file without a
    // block, also after it has grown.
    QCOMPARE(box.size(), QSize(273, 300));
}

void tst_About::showsTheRunningExecutable()
{
    // From another working directory: the executable is found by its full path.
    QTemporaryDir elsewhere;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    TfrmAbout box;
    const QString version = box.ShowVersion();
    // The working directory belongs to the whole process. It is put back before the checks that
    // may leave the function early, and before the temporary directory is removed.
    QVERIFY(QDir::setCurrent(saved));

    QCOMPARE(version, QStringLiteral(SPIKARIUM_VERSION));
    QVERIFY(box.isVisible());
    const QString comments = QStringLiteral("Izhikevich simple model");
    // The lists are compared whole, so the order of the fields and their number count as well as
    // the texts. A field added to the memo also changes the factor 10 in the height checks below.
    const QStringList expected {
        QStringLiteral("Company: Spikarium project"),
        QStringLiteral("FileDescription: Interactive simulator of one spiking neuron "
                       "(Izhikevich simple model)"),
        QStringLiteral("FileVersion: " SPIKARIUM_VERSION),
        QStringLiteral("InternalName: tst_about"),
        QStringLiteral("Copyright: Copyright © 2026 Spikarium developers"),
        QStringLiteral("Trademarks: No trademarks are claimed"),
        QStringLiteral("OriginalFileName: tst_about"),
        QStringLiteral("ProductName: Spikarium"),
        QStringLiteral("ProductVersion: " SPIKARIUM_VERSION),
        QStringLiteral("Comments: ") + comments,
    };
    QCOMPARE(memoLines(box), expected);
    QCOMPARE(labelText(box, "lblProductName"), QStringLiteral("Spikarium"));
    // lblVersion keeps the field name in front of its value; the product, company and comments
    // labels show the bare value.
    QCOMPARE(labelText(box, "lblVersion"), QStringLiteral("FileVersion: " SPIKARIUM_VERSION));
    QCOMPARE(labelText(box, "lblCompanyName"), QStringLiteral("Spikarium project"));
    QCOMPARE(labelText(box, "lblComments"), comments);
    // Every label shows its whole text, uncut, in the font this machine has (measured here, not
    // assumed), inside the panel; a declared family the machine lacks gives a proportional face.
    const QRect inside = box.findChild<QWidget *>(QStringLiteral("pnlAbout"))->contentsRect();
    for (const QLabel *label : box.findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue; // the picture
        // The bytes need a name of their own because the pointer taken from them is used through
        // the rest of the loop body. A pointer into a temporary would dangle.
        const QByteArray what = label->objectName().toUtf8() + ": " + label->text().toUtf8();
        const char *name = what.constData();
        // U+2026 is the ellipsis that ends a cut text; headerFitsThePanel covers the case where
        // one is expected.
        QVERIFY2(!label->text().endsWith(QChar(0x2026)), name);
        QVERIFY2(label->toolTip().isEmpty(), name);
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text())
                     <= label->contentsRect().width(),
                 name);
        // geometry() is given in the parent's coordinates and contentsRect() in the panel's own,
        // so this comparison presumes labels that sit directly in pnlAbout.
        QVERIFY2(inside.contains(label->geometry()), name);
        // QFontInfo describes the font that was really matched on this machine, while the QFont
        // itself only repeats what was asked for.
        QVERIFY2(!QFontInfo(label->font()).fixedPitch(), name);
    }

    // The memo shows its lines whole, and the OK button stays inside the grown box.
    auto *memo = box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"));
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("OKButton"));
    // Each of the ten lines adds twice memoFontHeight to a base of 20 px. With no lines the same
    // sum leaves 20, the height noVersionInformation expects.
    QCOMPARE(memo->height(), 2 * 10 * TfrmAbout::memoFontHeight + 20);
    // The viewport is measured, not the memo, because the frame and the horizontal scroll bar,
    // which is always on, take their share of the height.
    QVERIFY(memo->viewport()->height() >= 10 * memo->fontMetrics().lineSpacing());
    // QRect::bottom() is the last row inside the rectangle, so a strictly greater top means that
    // the two do not overlap.
    QVERIFY(ok->geometry().top() > memo->geometry().bottom());
    QVERIFY(ok->geometry().bottom() < box.height());
    QVERIFY(
        box.findChild<QWidget *>(QStringLiteral("pnlAbout"))->geometry().contains(ok->geometry()));
}

void tst_About::noVersionInformation()
{
    // A file without a block: the declared texts stay, lblComments empties, the memo is empty and
    // 20 px high, and the box is shown all the same.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("true"));
    // QFile::copy() refuses to overwrite, which the fresh temporary directory rules out. The test
    // needs a system with /bin/true and stops here without it.
    QVERIFY(QFile::copy(QStringLiteral("/bin/true"), copy));
    TfrmAbout box;
    // A null and an empty QString compare equal, so either one passes as "no version".
    QCOMPARE(box.ShowVersionOf(copy), QString());
    QVERIFY(box.isVisible());
    QCOMPARE(labelText(box, "lblProductName"), QStringLiteral("lblProductName"));
    QCOMPARE(labelText(box, "lblVersion"), QStringLiteral("lblVersion:"));
    QCOMPARE(labelText(box, "lblCompanyName"), QStringLiteral("lblCompanyName"));
    QCOMPARE(labelText(box, "lblComments"), QString());
    QCOMPARE(memoLines(box), QStringList());
    auto *memo = box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"));
    QCOMPARE(memo->height(), 20);
    QCOMPARE(box.size(), QSize(273, 300));
    // The button's last row is 276 + 18 - 1 = 293, inside the 300 px box. When the memo grows, the
    // button has to move down with it.
    QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("OKButton"))->geometry(),
             QRect(2, 276, 264, 18));
}

void tst_About::repeatedShowingIsStable()
{
    TfrmAbout box;
    box.ShowVersion();
    // The first showing is the yardstick for three more. Lines added to the old ones instead of
    // replacing them, or a height that builds up from call to call, would show here.
    const QStringList lines = memoLines(box);
    const int memoHeight = box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"))->height();
    const QSize size = box.size();
    for (int i = 0; i < 3; ++i) {
        box.ShowVersion();
        QCOMPARE(memoLines(box), lines);
        QCOMPARE(box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"))->height(), memoHeight);
        QCOMPARE(box.size(), size);
    }
    // And it shrinks back for a file with fewer fields.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("true"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/true"), copy));
    // The box still holds the fields of the running executable. A file without a block clears the
    // memo and the growth that came with it, but does not bring back the declared label texts.
    box.ShowVersionOf(copy);
    QCOMPARE(box.size(), QSize(273, 300));
    QCOMPARE(labelText(box, "lblProductName"), QStringLiteral("Spikarium")); // unchanged
}

void tst_About::hiding()
{
    TfrmAbout box;
    auto *ok = box.findChild<QPushButton *>(QStringLiteral("OKButton"));
    box.ShowVersion();
    // The click is sent to a box that is really on screen; if it never gets there, the test fails
    // here and not at the click.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(!box.isVisible());

    box.ShowVersion();
    // close() reports whether the close was accepted. The box lives on the stack and is shown
    // again below, so closing must hide it and not delete it.
    QVERIFY(box.close()); // the close box
    QVERIFY(!box.isVisible());

    // Enter presses OK when the button has the focus.
    box.ShowVersion();
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    QVERIFY(!box.isVisible());
}

void tst_About::keys_data()
{
    QTest::addColumn<QString>("focus");
    // The key travels as an int and is cast back to Qt::Key in keys(). The other column is the
    // object name of the widget that gets the focus.
    QTest::addColumn<int>("key");
    QTest::newRow("Escape in the memo") << "moInfo" << int(Qt::Key_Escape);
    QTest::newRow("Escape on OK") << "OKButton" << int(Qt::Key_Escape);
    QTest::newRow("Enter in the memo") << "moInfo" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the memo") << "moInfo" << int(Qt::Key_Enter);
    QTest::newRow("Space on OK") << "OKButton" << int(Qt::Key_Space);
}

void tst_About::keys()
{
    // Every one of these closes the box: Escape as in any dialog, Enter through the default
    // button OK wherever the focus is, Space on OK itself.
    QFETCH(QString, focus);
    QFETCH(int, key);
    TfrmAbout box;
    // The click count tells by which way the box closed: Enter and Space go through OK and give
    // one click, Escape goes past it and gives none.
    QSignalSpy okClicks(box.findChild<QPushButton *>(QStringLiteral("OKButton")),
                        &QPushButton::clicked);
    box.ShowVersion();
    // QApplication::focusWidget() answers for the active window, so the focus check below would
    // fail before activation.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QWidget *target = box.findChild<QWidget *>(focus);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // A real keypad Enter arrives with the keypad modifier set, so it is sent that way here.
    const Qt::KeyboardModifiers modifiers
        = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::KeyboardModifiers();
    // The key goes to the window, not to the target widget, and so takes the path of real input
    // through whatever has the focus. windowHandle() needs the native window, which exists once
    // the box has been shown.
    QTest::keyClick(box.windowHandle(), Qt::Key(key), modifiers);
    QTRY_VERIFY(!box.isVisible());
    QCOMPARE(okClicks.count(), key == Qt::Key_Escape ? 0 : 1);
    // And the next About shows it again, whole.
    box.ShowVersion();
    QVERIFY(box.isVisible());
}

void tst_About::memoIsReadOnlyButSelectable()
{
    TfrmAbout box;
    box.ShowVersion();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    auto *memo = box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo"));
    const QString shown = memo->toPlainText();
    memo->setFocus(Qt::TabFocusReason);
    // Typing, deleting on either side of the caret and pasting are tried in a row; one comparison
    // at the end covers them together.
    QTest::keyClicks(memo, QStringLiteral("typed"));
    QTest::keyClick(memo, Qt::Key_Backspace);
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(memo->toPlainText(), shown);

    // The keyboard selects: Shift+End takes the first line.
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
    // section() takes the text before the first newline. The selection stays within one line, so
    // it holds no paragraph separator that would spoil the comparison.
    QCOMPARE(memo->textCursor().selectedText(), shown.section(QLatin1Char('\n'), 0, 0));
    // So does the mouse: a drag along the first line.
    memo->moveCursor(QTextCursor::Start);
    // Moving the caret has dropped the keyboard selection, so what is found below comes from the
    // drag. cursorRect() is in viewport coordinates, which is why the mouse events go to the
    // viewport.
    const QRect first = memo->cursorRect();
    QTest::mousePress(memo->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QTest::mouseMove(memo->viewport(), first.center() + QPoint(60, 0));
    QTest::mouseRelease(memo->viewport(), Qt::LeftButton, Qt::NoModifier,
                        first.center() + QPoint(60, 0));
    // How many characters 60 px cover depends on the font, so it is enough that something is
    // selected.
    QVERIFY(!memo->textCursor().selectedText().isEmpty());
    QCOMPARE(memo->toPlainText(), shown);
}

void tst_About::headerFitsThePanel_data()
{
    QTest::addColumn<int>("commentsPixels"); // the font size of lblComments; 12 as declared
    QTest::newRow("declared fonts") << 12;
    // This size has to be large enough to force a cut, because the last check of
    // headerFitsThePanel demands one for every size other than 12.
    QTest::newRow("a much larger font") << 30;
}

void tst_About::headerFitsThePanel()
{
    QFETCH(int, commentsPixels);
    TfrmAbout box;
    auto *comments = box.findChild<QLabel *>(QStringLiteral("lblComments"));
    QFont font = comments->font();
    font.setPixelSize(commentsPixels);
    // The font is set before ShowVersion(), so that the texts are fitted with it.
    comments->setFont(font);
    box.ShowVersion();
    const QWidget *panel = box.findChild<QWidget *>(QStringLiteral("pnlAbout"));
    const QRect inside = panel->contentsRect();
    // The order must match the label names in the loop below, since i walks this list in step with
    // them.
    const QStringList full {QStringLiteral("Spikarium"), "FileVersion: " SPIKARIUM_VERSION,
                            QStringLiteral("Izhikevich simple model"),
                            QStringLiteral("Spikarium project")};
    int i = 0;
    for (const char *name : {"lblProductName", "lblVersion", "lblComments", "lblCompanyName"}) {
        const auto *label = box.findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(inside.contains(label->geometry()), name);
        const QString whole = full.at(i++);
        if (label->text() == whole) {
            // Whole: no tooltip needed, Qt names it after its text.
            QVERIFY2(label->toolTip().isEmpty(), name);
            QVERIFY2(label->fontMetrics().horizontalAdvance(whole) <= label->width(), name);
        } else {
            // Cut: an ellipsis, and the whole text as tooltip and accessible name.
            QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
            QCOMPARE(label->toolTip(), whole);
            // The const_cast is there because the query takes a pointer to a non-const object;
            // nothing is changed through it.
            QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel *>(label))
                         ->text(QAccessible::Name),
                     whole);
        }
    }
    // With the declared fonts our own texts are not cut at all.
    if (commentsPixels == 12)
        QCOMPARE(comments->text(), full.at(2));
    else
        QVERIFY(comments->text() != full.at(2));
}

void tst_About::isADialogToAssistiveTechnology()
{
    TfrmAbout box;
    box.ShowVersion();
    // Qt keeps and owns the accessible interfaces, so the test must not delete them.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Dialog);
    QCOMPARE(iface->text(QAccessible::Name), box.windowTitle());
    QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(
        box.findChild<QPlainTextEdit *>(QStringLiteral("moInfo")));
    QVERIFY(memo->state().readOnly);
    QVERIFY(!memo->editableTextInterface() || memo->state().readOnly);
}

// QTEST_MAIN supplies main() with the QApplication that widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_About)
#include "tst_about.moc"
