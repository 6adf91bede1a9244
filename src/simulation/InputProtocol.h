// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two inputs a run reads at every tick, with the rules of the controls that set them in the
// window, so that the window and the batch mode end up with the same values from the same
// requests. The window's controls apply the very same rules to what the user does; the window
// hands every request to the engine first and repeats it on the control, so both always agree.

// The current-on window: the positions of the range slider's two thumbs in ms of sweep time. The
// current is on strictly between them. The declared state before the first time base is applied:
// range [1, 100], both thumbs at 100.
struct InputWindow
{
    int Min = 1;
    int Max = 100;
    int MinPosition = 100;
    int MaxPosition = 100;

    // A range change pulls the thumbs inside the new range without a position event. Callers keep
    // Max > Min (the time base is at least 100), the one case the slider refuses.
    void SetMax(int value);
    // An unchanged position does nothing; otherwise the thumb is clamped between the range's end
    // and the other thumb. Returns whether the request went through (the slider then reports a
    // position change, even when clamping leaves the thumb where it stood).
    bool SetMinPosition(int value);
    bool SetMaxPosition(int value);

    // Whether the set-point applies at sweep time t (ms): both comparisons strict.
    bool IsOn(double t) const { return MinPosition < t && t < MaxPosition; }
};

// The current slider: a set-point in pA on a grid of equal steps across [From, To].
struct CurrentSetPoint
{
    float From = -10;
    float To = 400;
    float Value = 90;
    int Steps = 500; // grid steps across the range (CurrentGridSteps; the book's types: 1 per pA)

    // A value exactly equal to the present one changes nothing, even off the grid of a new range;
    // NaN is ignored; any other value is clamped into the range and snapped to the grid. Returns
    // whether the value changed.
    bool SetValue(float value);
    // A new range end leaves the present value alone; a non-finite end is ignored.
    void SetFrom(float value);
    void SetTo(float value);
};
