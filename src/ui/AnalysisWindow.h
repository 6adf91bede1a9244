#pragma once

#include <QMainWindow>

class QMenu;
class RunEngine;
class TfrmModels;

// The Analysis window: what the running neuron does, measured. A separate, non-modal window of
// the main window, made on first request and kept (hidden when closed) for the program's life.
// It follows the main window's run engine as a sample listener while it is shown, and costs the
// run nothing while hidden.
class TfrmAnalysis : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmAnalysis(TfrmModels *main, QWidget *parent = nullptr);
    ~TfrmAnalysis() override;

    QMenu *FileMenu() const { return mnuAnalysisFile; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TfrmModels *main;
    QMenu *mnuAnalysisFile = nullptr;
};
