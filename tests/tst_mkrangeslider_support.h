// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared fixtures of the range slider tests.

#include "MkRangeSlider.h"

#include <QObject>
#include <QStringList>

#include <memory>

// Records the signals of a slider as texts, in order: "Before", "MinPos 5", "MaxPos 7", "Min 1",
// "Max 9", "Change". OnBeforeChange is left out with NoBefore, and shows the state it sees
// (Min Max MinPosition MaxPosition) with BeforeWithState.
class TmkEventLog : public QObject
{
public:
    enum Mode { WithBefore, NoBefore, BeforeWithState };

    explicit TmkEventLog(TmkRangeSlider *Slider, Mode How = WithBefore)
        : QObject(Slider)
    {
        if (How != NoBefore) {
            connect(Slider, &TmkRangeSlider::OnBeforeChange, this, [this, Slider, How] {
                Events << (How == BeforeWithState ? QStringLiteral("Before %1 %2 %3 %4")
                                                        .arg(Slider->Min())
                                                        .arg(Slider->Max())
                                                        .arg(Slider->MinPosition())
                                                        .arg(Slider->MaxPosition())
                                                  : QStringLiteral("Before"));
            });
        }
        connect(Slider, &TmkRangeSlider::OnMinPosChange, this,
                [this](int v) { Events << QStringLiteral("MinPos %1").arg(v); });
        connect(Slider, &TmkRangeSlider::OnMaxPosChange, this,
                [this](int v) { Events << QStringLiteral("MaxPos %1").arg(v); });
        connect(Slider, &TmkRangeSlider::OnMinChange, this,
                [this](int v) { Events << QStringLiteral("Min %1").arg(v); });
        connect(Slider, &TmkRangeSlider::OnMaxChange, this,
                [this](int v) { Events << QStringLiteral("Max %1").arg(v); });
        connect(Slider, &TmkRangeSlider::OnChange, this,
                [this] { Events << QStringLiteral("Change"); });
    }

    QStringList Take()
    {
        QStringList out = Events;
        Events.clear();
        return out;
    }

    QStringList Events;
};

// Applies the main window's initial values the way the window does, while loading.
inline void LoadMainWindowValues(TmkRangeSlider &Slider)
{
    TmkRangeSlider::LoadingScope loading(&Slider);
    Slider.SetMin(1);
    Slider.SetMax(100);
    Slider.SetMinPosition(100);
    Slider.SetMaxPosition(100);
    Slider.SetFrequency(10);
    Slider.SetTickStyle(rsTopLeft);
    Slider.resize(468, 32);
    Slider.setMinimumSize(50, 10);
}

// The main window's slider after its time base set the range to 1..1000 and the window 11..990.
inline std::unique_ptr<TmkRangeSlider> MakeMainWindowSlider()
{
    auto slider = std::make_unique<TmkRangeSlider>();
    LoadMainWindowValues(*slider);
    slider->SetMax(1000);
    slider->SetMinPosition(11);
    slider->SetMaxPosition(990);
    return slider;
}
