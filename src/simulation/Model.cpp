// SPDX-License-Identifier: GPL-3.0-or-later
#include "Model.h"

#include "AsciiCase.h"
#include "LaneStep.h"

#include <algorithm>
#include <cmath>

// Parameter access by key, the step-length rule and two root finders that the models share.
// PreciseModel answers dt from stepsPerMs and sends other keys to the derived class's Slot, and a
// write must first pass the range in the row Find returns. That row is a pointer into Table, valid
// only while the table's rows stay in place.
const ModelParameter *Model::Find(std::string_view key) const
{
    for (const ModelParameter &tableRow : Table()) {
        if (EqualsIgnoringCase(key, tableRow.key))
            return &tableRow;
    }
    return nullptr;
}

PreciseModel::PreciseModel(int stepsPerMs, const PreciseState &start)
    : stepsPerMs(stepsPerMs)
    , start(start)
    , state(start)
{ }

std::optional<double> PreciseModel::Value(std::string_view key) const
{
    if (EqualsIgnoringCase(key, "dt"))
        return Dt();
    // Slot is non-const because SetValue writes through it; here the pointer is only read.
    if (const double *slot = const_cast<PreciseModel &>(*this).Slot(key))
        return *slot;
    return std::nullopt;
}

bool PreciseModel::SetValue(std::string_view key, double value)
{
    if (!std::isfinite(value))
        return false;
    if (EqualsIgnoringCase(key, "dt"))
        return SetPreciseStep(stepsPerMs, value);
    const ModelParameter *tableRow = Find(key);
    double *slot = Slot(key);
    if (!tableRow || !slot || value < tableRow->min || value > tableRow->max)
        return false;
    *slot = value;
    return true;
}

bool SetPreciseStep(int &stepsPerMs, double value)
{
    const double n = std::nearbyint(1 / value);
    // NaN, zero and negatives fail the first test. The last admits exact reciprocals only: 0.25
    // gives n = 4 and passes, 0.3 gives n = 3 and fails.
    if (!(value > 0) || n < 1 || n > MaxStepsPerMs || 1 / n != value)
        return false;
    stepsPerMs = int(n);
    return true;
}

std::vector<double> QuadraticRoots(double alpha, double beta, double gamma)
{
    std::vector<double> roots;
    const double disc = beta * beta - 4 * alpha * gamma;
    if (!(disc >= 0))
        return roots;
    if (disc == 0) {
        roots.push_back(-beta / (2 * alpha));
        return roots;
    }
    // Giving the root beta's sign makes the sum add magnitudes, never cancel; the other root
    // follows from the product gamma / alpha. For 1, -5, 6: disc = 1, half = 3, roots 3 and 6 / 3
    // = 2.
    const double half = -(beta + std::copysign(std::sqrt(disc), beta)) / 2;
    roots.push_back(half / alpha);
    roots.push_back(half != 0 ? gamma / half : -beta / alpha - half / alpha);
    std::sort(roots.begin(), roots.end());
    return roots;
}

std::vector<double> BracketedRoots(const std::function<double(double)> &h, double from, double to,
                                   int intervals)
{
    std::vector<double> roots;
    double x0 = from;
    double h0 = h(x0);
    if (h0 == 0)
        roots.push_back(x0);
    for (int i = 1; i <= intervals; ++i) {
        const double x1 = i == intervals ? to : from + (to - from) * double(i) / intervals;
        const double h1 = h(x1);
        if (h1 == 0) {
            // The h0 != 0 test below keeps this root from being counted again by the next
            // interval.
            roots.push_back(x1);
        } else if (h0 != 0 && (h0 < 0) != (h1 < 0)) {
            double lo = x0, hi = x1, hlo = h0;
            for (int k = 0; k < 200; ++k) {
                const double mid = lo + (hi - lo) / 2;
                // No double lies strictly between lo and hi any more, so halving further cannot
                // narrow the bracket.
                if (mid <= lo || mid >= hi)
                    break;
                const double hm = h(mid);
                if (hm == 0) {
                    lo = hi = mid;
                    break;
                }
                if ((hm < 0) == (hlo < 0)) {
                    lo = mid;
                    hlo = hm;
                } else {
                    hi = mid;
                }
            }
            roots.push_back(lo + (hi - lo) / 2);
        }
        x0 = x1;
        h0 = h1;
    }
    return roots;
}

// Defined here because destroying a unique_ptr needs the complete type, which Model.h only
// forward-declares.
std::unique_ptr<LaneStepper> Model::Lanes() const
{
    return nullptr;
}
