// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The about box: a small modeless window listing the fields of the running program's version
// information. Created hidden at start; every ShowVersion refills and shows it; OK, Escape or the
// close box hide it again. It never keeps the application alive on its own.
//
// A dialog (to the window system and to assistive technology alike), shown without blocking: OK
// is its default button, so Enter presses it wherever the focus is, and Escape closes it. The memo
// can be read and selected, with the mouse or the keyboard, but not changed. A header label whose
// text would run past the box's edge is cut with an ellipsis and carries the whole text as its
// tooltip and accessible name.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    // Fills the box from the running executable (by its full path, so the working directory does
    // not matter), shows it without blocking and returns the field FileVersion.
    QString ShowVersion();

    // The same for another executable file.
    QString ShowVersionOf(const QString &fileName);

    // The memo's line height used for sizing it, px.
    static constexpr int memoFontHeight = 11;

public slots:
    void OKButtonClick();

private:
    void FormCreate();
    void layoutToMemo(int lineCount);
    void fitToPanel(QLabel *label, const QString &text);

    QFrame *pnlAbout = nullptr;
    QWidget *gradient = nullptr;
    QLabel *lblProductName = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblComments = nullptr;
    QLabel *lblCompanyName = nullptr;
    QLabel *lblCredit = nullptr;
    QPlainTextEdit *moInfo = nullptr;
    QPushButton *OKButton = nullptr;
};
