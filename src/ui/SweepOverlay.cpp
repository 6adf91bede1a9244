// SPDX-License-Identifier: GPL-3.0-or-later
#include "SweepOverlay.h"

#include "LayerChart.h"
#include "ProtocolFamily.h"
#include "RunEngine.h"

#include <QColor>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Sweeps of at most 3000 ms at the step of 1 ms, with room for the breaks at spikes.
constexpr std::size_t ReservedPoints = 4096;

} // namespace

// The label timer is only set up here. KeepSweep starts it and ClearKeptSweeps stops it, so it
// ticks only while there are kept sweeps whose labels can go stale. The engine and the chart are
// held by reference and must outlive this object.
SweepOverlay::SweepOverlay(RunEngine &engine, LayerChart &chart, QObject *parent)
    : QObject(parent)
    , engine(engine)
    , chart(chart)
{
    setObjectName(QStringLiteral("SweepOverlay"));
    progress.reserve(ReservedPoints);
    tmrLabels = new QTimer(this);
    tmrLabels->setObjectName(QStringLiteral("tmrKeptLabels"));
    tmrLabels->setInterval(250);
    connect(tmrLabels, &QTimer::timeout, this, [this] { Publish(true); });
}

// Only the unfinished sweep is dropped. The last complete sweep, the kept ones and the recording
// survive a new run, and the old family stays on the chart until the first sample decides whether
// it goes.
void SweepOverlay::OnRunStart()
{
    progress.clear();
    sweepStarting = true;
}

void SweepOverlay::OnSample(const Sample &s)
{
    if (sweepStarting) {
        // The family's size and the legend label are read once, at the sweep's first sample, so a
        // control moved during the sweep does not alter its label.
        sweepStarting = false;
        const Protocol &protocol = engine.ActiveProtocol();
        familySize = protocol.sweeps;
        progressLabel = familySize > 1
            ? QString::fromStdString(FamilyLegendLabel(protocol, s.sweep, engine.Controls()))
            : QString();
        // The family starts over, or another protocol took over: its sweeps go.
        bool changed = false;
        if (!family.empty() && (s.sweep == 0 || familySize <= 1)) {
            family.clear();
            changed = true;
        }
        // A family longer than the recording leaves the recorded sweep on show unchanged: with 3
        // recorded sweeps, family sweeps 3 and 4 select nothing new.
        if (recordingFollowsFamily && s.sweep != recordingShown
            && s.sweep < static_cast<int>(recordingSweeps.size())) {
            recordingShown = s.sweep;
            changed = true;
        }
        if (changed)
            Publish();
    }
    // The chart's own path of the membrane trace: from (t - tau, v0) to (t, v) each tick, broken
    // where a tick does not start where the last one ended (a spike's reset).
    const QPointF from(s.t - static_cast<double>(engine.model.tau), s.v0);
    // QPointF compares its coordinates approximately, so rounding in t - tau does not break the
    // path. With tau 1, a path ending at (4, 30) and a tick from v0 = -65 to t = 5 gain a NaN
    // point, then (4, -65), then the tick's end.
    if (progress.empty() || progress.back() != from) {
        if (!progress.empty())
            progress.emplace_back(std::numeric_limits<double>::quiet_NaN(), 0.0);
        progress.push_back(from);
    }
    progress.emplace_back(s.t, s.v);
    if (!s.sweepEnd)
        return;

    sweepStarting = true;
    // The swap hands over the finished points without copying them. progress gets the previous
    // sweep's buffer, so it must be cleared, and reserved again because that buffer may be
    // smaller, as it is after the first sweep.
    complete.points.swap(progress);
    progress.clear();
    progress.reserve(ReservedPoints);
    complete.sweep = s.sweep;
    complete.label = progressLabel;
    haveComplete = true;
    if (const std::optional<RunSetup> setup = SetupOf(engine))
        complete.setup = *setup;
    if (familySize > 1) {
        family.push_back(complete);
        Publish();
    } else if (!kept.empty()) {
        Publish(true); // the labels follow the present settings
    }
}

// Copies the last finished sweep, not the one in progress, so it may be called at any moment of a
// sweep. Calling it twice within one sweep keeps the same trace twice.
bool SweepOverlay::KeepSweep()
{
    if (!haveComplete)
        return false;
    if (static_cast<int>(kept.size()) >= MaxKept)
        kept.pop_front();
    kept.push_back(complete);
    tmrLabels->start();
    Publish();
    return true;
}

void SweepOverlay::ClearKeptSweeps()
{
    if (kept.empty())
        return;
    kept.clear();
    tmrLabels->stop();
    Publish();
}

void SweepOverlay::SetRecording(const QString &label, std::vector<std::vector<QPointF>> sweeps,
                                int shown, bool followFamily)
{
    recordingSweeps = std::move(sweeps);
    recordingLabel = label;
    // The empty case is split off because std::clamp needs its lower bound not above its upper
    // one, and size - 1 would be -1.
    recordingShown = recordingSweeps.empty()
        ? 0
        : std::clamp(shown, 0, static_cast<int>(recordingSweeps.size()) - 1);
    recordingFollowsFamily = followFamily;
    recordingAll = false;
    Publish();
}

void SweepOverlay::ClearRecording()
{
    if (recordingSweeps.empty())
        return;
    recordingSweeps.clear();
    recordingLabel.clear();
    recordingShown = 0;
    recordingFollowsFamily = false;
    recordingAll = false;
    Publish();
}

void SweepOverlay::ShowRecordingSweep(int sweep)
{
    if (recordingSweeps.empty())
        return;
    // Both special values are negative, so they never pass as a sweep index. Showing all leaves
    // the follow flag as it was; choosing to follow changes the sweep on show only when the next
    // sweep starts.
    recordingAll = sweep == AllRecordingSweeps;
    if (sweep >= 0) {
        recordingShown = std::clamp(sweep, 0, static_cast<int>(recordingSweeps.size()) - 1);
        recordingFollowsFamily = false;
    } else if (sweep == FollowFamily) {
        recordingFollowsFamily = true;
    }
    Publish();
}

std::vector<int> SweepOverlay::FamilySweeps() const
{
    std::vector<int> sweeps;
    for (const Recorded &r : family)
        sweeps.push_back(r.sweep);
    return sweeps;
}

QRgb SweepOverlay::FamilyColor(int n, int count)
{
    // Viridis-like stops; its yellow end is left out, as it would not show on white.
    static constexpr std::array<std::array<int, 3>, 5> Stops {{
        {68, 1, 84},
        {59, 82, 139},
        {33, 145, 140},
        {53, 183, 121},
        {144, 215, 67},
    }};
    // For n = 1 of 4, f is 1/3 and at is 1.33, so the colour lies a third of the way from stop 1
    // to stop 2: (50, 103, 139). A single colour takes the first stop.
    const double f = count > 1 ? std::clamp(double(n) / (count - 1), 0.0, 1.0) : 0.0;
    const double at = f * (Stops.size() - 1);
    // The cap keeps Stops[i + 1] inside the array: the last colour has at = 4, giving i = 3 and w
    // = 1, which is exactly the last stop.
    const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(at), Stops.size() - 2);
    const double w = at - static_cast<double>(i);
    auto mix = [&](int c) {
        return static_cast<int>(std::lround(Stops[i][c] * (1 - w) + Stops[i + 1][c] * w));
    };
    return qRgb(mix(0), mix(1), mix(2));
}

QRgb SweepOverlay::KeptColor(int age)
{
    // Ages 0 to 9 give greys 110 to 200, so MaxKept sweeps all differ before the cap applies.
    const int level = std::min(110 + 10 * age, 200);
    return qRgb(level, level, level);
}

void SweepOverlay::Publish(bool onlyIfLabelsChanged)
{
    std::vector<QString> labels;
    const std::optional<RunSetup> now = SetupOf(engine);
    for (const Recorded &r : kept)
        labels.push_back(QStringLiteral("kept: ")
                         + QString::fromStdString(now ? KeptSweepLabel(r.setup, *now) : "as now"));
    if (onlyIfLabelsChanged && labels == keptLabels)
        return;
    ChartBackdrop backdrop;
    const int keptCount = static_cast<int>(kept.size());
    for (int i = 0; i < keptCount; ++i) {
        const Recorded &r = kept[static_cast<std::size_t>(i)];
        // kept runs oldest first, so the age counts back from its end: of three sweeps, index 0
        // has age 2 and grey 130.
        const QRgb color = KeptColor(keptCount - 1 - i);
        backdrop.traces.push_back({Layer, color, 1, r.points});
    }
    // The colour follows the sweep's number and the full family size, not its position in the
    // list, so it stays the same while later sweeps arrive.
    for (const Recorded &r : family)
        backdrop.traces.push_back({Layer, FamilyColor(r.sweep, familySize), 1, r.points});
    // The recording over the model's sweeps, which it is compared with.
    if (recordingAll) {
        for (const std::vector<QPointF> &sweep : recordingSweeps)
            backdrop.traces.push_back({Layer, RecordingColor, 1, sweep});
    } else if (!recordingSweeps.empty()) {
        backdrop.traces.push_back(
            {Layer, RecordingColor, 1, recordingSweeps[static_cast<std::size_t>(recordingShown)]});
    }
    // The legend: the recording first, then the family in the order it ran, then the kept
    // sweeps, newest first.
    if (!recordingSweeps.empty())
        backdrop.legend.push_back({recordingLabel, RecordingColor});
    for (const Recorded &r : family)
        backdrop.legend.push_back({r.label, FamilyColor(r.sweep, familySize)});
    for (int i = keptCount - 1; i >= 0; --i)
        backdrop.legend.push_back(
            {labels[static_cast<std::size_t>(i)], KeptColor(keptCount - 1 - i)});
    // An empty backdrop is still sent once after a filled one, to remove the old traces; after
    // that, published is false and the chart is left alone.
    if (backdrop.Empty() && !published)
        return;
    published = !backdrop.Empty();
    keptLabels = std::move(labels);
    chart.SetBackdrop(std::move(backdrop));
}
