// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputProtocol.h"

#include "CurrentGrid.h"

#include <cmath>

// Holds the rules for changing the input window and the current set-point. SetMax pulls both
// thumbs inside the new range, while the two position setters clamp one thumb between a range end
// and the other thumb, so the thumbs cannot cross. SetValue snaps to the grid that SetFrom and
// SetTo span.
void InputWindow::SetMax(int value)
{
    Max = value;
    if (MinPosition < Min)
        MinPosition = Min;
    if (MaxPosition < Min)
        MaxPosition = Min;
    if (MinPosition > Max)
        MinPosition = Max;
    if (MaxPosition > Max)
        MaxPosition = Max;
}

bool InputWindow::SetMinPosition(int value)
{
    if (value == MinPosition)
        return false;
    MinPosition = value < Min ? Min : (value > MaxPosition ? MaxPosition : value);
    return true;
}

bool InputWindow::SetMaxPosition(int value)
{
    if (value == MaxPosition)
        return false;
    // From the initial 100 and 100, a request for 80 stays at 100 until the lower thumb has moved
    // down, so the order of requests matters.
    MaxPosition = value < MinPosition ? MinPosition : (value > Max ? Max : value);
    return true;
}

bool CurrentSetPoint::SetValue(float value)
{
    if (value == Value || std::isnan(value))
        return false;
    const float snapped = SnapCurrent(value, From, To, Steps);
    if (snapped == Value)
        return false;
    Value = snapped;
    return true;
}

void CurrentSetPoint::SetFrom(float value)
{
    if (std::isfinite(value))
        From = value;
}

void CurrentSetPoint::SetTo(float value)
{
    if (std::isfinite(value))
        To = value;
}
