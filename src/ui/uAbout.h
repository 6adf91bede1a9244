#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The about box: a small modeless window listing the fields of the running program's version
// information. Created hidden at start; every ShowVersion refills and shows it; OK or the close
// box hide it again. It never keeps the application alive on its own.
class TfrmAbout : public QWidget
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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void layoutToMemo(int lineCount);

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
