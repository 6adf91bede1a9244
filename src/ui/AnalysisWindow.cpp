#include "AnalysisWindow.h"

#include "uModels.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

TfrmAnalysis::TfrmAnalysis(TfrmModels *main, QWidget *parent)
    : QMainWindow(parent)
    , main(main)
{
    setObjectName(QStringLiteral("frmAnalysis"));
    setWindowTitle(QStringLiteral("Spikarium: Analysis"));
    // Its own window on the desktop, although the main window owns it.
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_QuitOnClose, false);

    mnuAnalysisFile = menuBar()->addMenu(tr("&File"));
    mnuAnalysisFile->setObjectName(QStringLiteral("mnuAnalysisFile"));
    mnuAnalysisFile->addSeparator();
    QAction *close = mnuAnalysisFile->addAction(tr("&Close"), this, &QWidget::close);
    close->setObjectName(QStringLiteral("actAnalysisClose"));
    close->setShortcut(QKeySequence::Close);

    resize(720, 560);
}

TfrmAnalysis::~TfrmAnalysis() = default;

void TfrmAnalysis::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
}

void TfrmAnalysis::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
}
