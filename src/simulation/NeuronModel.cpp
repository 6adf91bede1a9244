// SPDX-License-Identifier: GPL-3.0-or-later
#include "NeuronModel.h"

#include <cfloat>
#include <cmath>

namespace {

using Ext = long double;

// A value may only be stored when it is finite and already fits a float: an extended value just
// above FLT_MAX would otherwise round to FLT_MAX or to infinity depending on where it lies, and a
// runaway state must never be stored at all.
bool Storable(Ext x)
{
    return std::isfinite(x) && std::fabs(x) <= static_cast<Ext>(FLT_MAX);
}

bool Store(Ext x, float &out)
{
    if (!Storable(x))
        return false;
    const float rounded = static_cast<float>(x);
    if (!std::isfinite(rounded))
        return false;
    out = rounded;
    return true;
}

} // namespace

bool NeuronModel::NeuronStep(float V, float U, float Iin, float &OutV, float &OutU,
                             bool *reset) const
{
    // The gain is chosen against the rest state v, not the running potential; 0.7 is the float
    // nearest 0.7, widened exactly.
    const Ext g = (Vt < v) ? Ext(7.0) : static_cast<Ext>(0.7f);
    const Ext t = static_cast<Ext>(tau);

    Ext p = static_cast<Ext>(V) - static_cast<Ext>(Vr);
    p = p * g;
    p = p * (static_cast<Ext>(V) - static_cast<Ext>(Vt));
    p = p - static_cast<Ext>(U);
    p = p + static_cast<Ext>(Iin);
    p = p * t;
    p = p / static_cast<Ext>(Cap);
    float newV = 0;
    if (!Store(p + static_cast<Ext>(V), newV))
        return false;

    // The recovery update sees the stored float potential, before any reset.
    Ext q = t * static_cast<Ext>(a);
    Ext r = static_cast<Ext>(newV) - static_cast<Ext>(Vr);
    r = r * static_cast<Ext>(b);
    r = r - static_cast<Ext>(U);
    q = q * r;
    float newU = 0;
    if (!Store(q + static_cast<Ext>(U), newU))
        return false;

    const bool spike = newV >= vpeak;
    if (spike) {
        newV = c;
        if (!Store(static_cast<Ext>(newU) + static_cast<Ext>(d), newU))
            return false;
    }

    OutV = newV;
    OutU = newU;
    if (reset)
        *reset = spike;
    return true;
}

void NeuronModel::SetRestState()
{
    v = Vr;
    u = 0;
}
