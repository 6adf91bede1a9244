// SPDX-License-Identifier: GPL-3.0-or-later
#include "uModels.h"

#include "FeatureSweep.h"
#include "FeaturesWindow.h"
#include "LayerChart.h"
#include "PhaseGuides.h"
#include "StimulusWindow.h"

#include <algorithm>
#include <cmath>

// The Features window and what a click on one of its plots does to the main window.

TfrmFeatures *TfrmModels::FeaturesWindow()
{
    if (!frmFeatures)
        frmFeatures = new TfrmFeatures(host, this);
    return frmFeatures;
}

void TfrmModels::ShowFeatures()
{
    TfrmFeatures *features = FeaturesWindow();
    features->show();
    features->raise();
    features->activateWindow();
}

namespace {

// [low, high] widened by a tenth on both sides; a flat range gets one unit each way.
void Widen(double &low, double &high)
{
    const double margin = high > low ? (high - low) * 0.1 : 1.0;
    low -= margin;
    high += margin;
}

} // namespace

void TfrmModels::RunFeature(const Feature &feature)
{
    // The engine loads the model, parameters, start state, step, duration and stimulus, applies
    // the time base (the time axis and the T label follow the feature's T) and starts the run.
    engine.LoadFeature(feature);
    setWindowTitle(QStringLiteral("Spikarium:  ") + QString::fromUtf8(feature.name));
    Chart->ScaleX(1).SetRangeHigh(feature.T);
    EnterFeatureAxes();

    // The axes of the current and of the phase portrait fit this feature's sweep (the types' axes
    // are in pA, far off the model's own units; a type's load sets both again). One sweep of the
    // features' model costs well under a millisecond.
    const FeatureSweepResult sweep = ComputeFeatureSweep(feature);
    if (!sweep.samples.empty()) {
        double lowI = 0, highI = 0, lowV = FeaturePeak, highV = FeaturePeak;
        double lowU = sweep.samples.front().uPrecise, highU = lowU;
        for (const Sample &s : sweep.samples) {
            lowI = std::min(lowI, s.IPrecise);
            highI = std::max(highI, s.IPrecise);
            lowV = std::min(lowV, s.vPrecise);
            highV = std::max(highV, s.vPrecise);
            lowU = std::min(lowU, s.uPrecise);
            highU = std::max(highU, s.uPrecise);
        }
        // The fixed points of its currents' levels (the start's and both extremes) lie in view,
        // as the portrait marks those of the current in force.
        const PhasePlane plane(*engine.Precise());
        for (double I : {sweep.samples.front().IPrecise, lowI, highI}) {
            for (const FixedPoint &p : plane.FixedPoints(I)) {
                lowV = std::min(lowV, p.v);
                highV = std::max(highV, p.v);
                lowU = std::min(lowU, p.u);
                highU = std::max(highU, p.u);
            }
        }
        Widen(lowI, highI);
        Widen(lowV, highV);
        Widen(lowU, highU);
        Chart->ScaleY(2).SetRangeLow(lowI);
        Chart->ScaleY(2).SetRangeHigh(highI);
        Chart->ScaleX(4).SetRangeLow(lowV);
        Chart->ScaleX(4).SetRangeHigh(highV);
        Chart->ScaleY(4).SetRangeLow(lowU);
        Chart->ScaleY(4).SetRangeHigh(highU);
    }
    // The Stimulus window, if open, shows the feature's protocol in its editor.
    if (frmStimulus)
        frmStimulus->Edit(engine.NextProtocol());
    NullclinesMayHaveChanged();
}

std::vector<ChartGuide> TfrmModels::PreciseGuides(double fixedAt, const QRectF &world) const
{
    const ::Model &model = engine.InForce();
    double on = engine.current.Value;
    double off = PhaseGuides::OffCurrent;
    if (const Feature *feature = engine.LoadedFeature()) {
        // A feature's stimulus has no set-point: the dashed v-nullcline is for its current at the
        // sweep's start, the solid one for the current furthest from it (the pulse, the ramp's
        // end, the inhibition).
        const FeatureSweepResult sweep = ComputeFeatureSweep(*feature);
        if (!sweep.samples.empty()) {
            off = sweep.samples.front().IPrecise;
            on = off;
            for (const Sample &s : sweep.samples) {
                if (std::fabs(s.IPrecise - off) > std::fabs(on - off))
                    on = s.IPrecise;
            }
        }
    }
    return PhaseGuides::Build(model, on, off, fixedAt, world);
}

void TfrmModels::EnterFeatureAxes()
{
    // The membrane axis follows the model's load (ModelLoaded); the current's units are the
    // features' model's own.
    if (!currentCaptionBeforeFeature)
        currentCaptionBeforeFeature = Chart->ScaleY(2).Caption();
    Chart->ScaleY(2).SetCaption(tr("Input I (model units)"));
}

void TfrmModels::LeaveFeatureAxes()
{
    if (!currentCaptionBeforeFeature)
        return;
    Chart->ScaleY(2).SetCaption(*currentCaptionBeforeFeature);
    currentCaptionBeforeFeature.reset();
}
