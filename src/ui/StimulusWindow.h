// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"

#include <QWidget>

#include <optional>

class QCustomPlot;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
struct RunHost;

// "Spikarium: Stimulus": the protocol that drives the neuron, picked from the built-in ones,
// opened from a file or edited, with a preview of every sweep of its family. Nothing reaches the
// run until "Apply", which takes effect at the start of the next sweep; an edit or a file that
// does not make a valid protocol changes nothing and says why in the window's message line.
//
// The table has one row per key of each epoch: the epoch's number, the key (its shape, start,
// duration, then the shape's fields in the order of the files), the value and its change per
// family sweep. A value is a number or, where the key allows it, "slider" or "window"; a start of
// -1 reads "from the sweep's start" and a duration of 1e6 "to the sweep's end". Epochs that
// overlap are marked, with one line saying that the later one wins.
class TfrmStimulus : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmStimulus(const RunHost &host, QWidget *parent = nullptr);

    // The protocol the editor holds now; nullopt with the message when it is not valid.
    std::optional<Protocol> EditedProtocol(QString *error = nullptr) const;
    // Puts a protocol into the editor (not into the run).
    void Edit(const Protocol &protocol);
    // The run's protocol changed (whoever changed it: a type's or a feature's load, a file, a
    // recording, an applied edit taking over): the editor shows the run's protocol.
    void RunProtocolChanged();
    // Picks a built-in protocol by its name, as a click on the list does; a waveform from a file
    // asks for its file.
    void ChooseBuiltin(const QString &name);

    // The window's message line.
    QString Message() const;

    // ---- the work, without dialogs (empty on success, else the message)
    // Validates and queues the edited protocol.
    QString Apply();
    QString OpenProtocol(const QString &path);
    QString SaveProtocol(const QString &path);
    QString OpenWaveform(const QString &path);

    // The file filter of protocol files.
    static QString ProtocolFilter();

private:
    void BuildWindow();
    void FillTable(const Protocol &protocol);
    void AddEpoch();
    void RemoveEpoch();
    void ShapeChosen(int epoch, EpochShape shape);
    void EditChanged();
    void UpdatePreview(const Protocol &protocol);
    // Marks the epochs that overlap another and says in one line which, and who wins.
    void MarkOverlaps(const Protocol &protocol);
    void SetMessage(const QString &text, bool error);
    void OpenClicked();
    void SaveClicked();
    void BuiltinClicked();

    const RunHost &host;
    // Where the table's rows come from and what it cannot show: the waveforms' samples.
    Protocol edited;
    bool filling = false;

    QListWidget *lstProtocols = nullptr;
    QTableWidget *tblEpochs = nullptr;
    QSpinBox *spnSweeps = nullptr;
    QDoubleSpinBox *spnHolding = nullptr;
    QPushButton *btnAddEpoch = nullptr;
    QPushButton *btnRemoveEpoch = nullptr;
    QPushButton *btnApply = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnSave = nullptr;
    QLabel *lblOverlap = nullptr;
    QLabel *lblMessage = nullptr;
    QCustomPlot *plotPreview = nullptr;
};
