// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sample.h"

// Passes on the samples of the sweep that `skip` sweeps precede, up to and with its last one.
class OneSweepListener : public SampleListener
{
public:
    explicit OneSweepListener(int skip)
        : skip(skip)
    { }
    void OnSample(const Sample &s) final
    {
        if (skip > 0) {
            skip -= s.sweepEnd ? 1 : 0;
            return;
        }
        if (ended)
            return;
        OnSweepSample(s);
        ended = s.sweepEnd;
    }

    bool ended = false;

protected:
    virtual void OnSweepSample(const Sample &s) = 0;

private:
    int skip;
};
