// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>

class RollOutPanel;

// The roll-out panel's button bar: a real, focusable push button (Space and Enter toggle it)
// with the caption drawn down it.
class RollOutButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RollOutButton(RollOutPanel *panel);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RollOutPanel *panel;
};
