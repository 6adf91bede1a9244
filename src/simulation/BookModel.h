// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Protocol.h"

#include <array>
#include <optional>
#include <string_view>

// The simple model as the textbook's figure code integrates it ("Book (2007)"), beside the
// program's own model (NeuronModel), which stays as it is.
//
// Units: C in pF, k in nS/mV, potentials in mV, a in 1/ms, b in nS, currents, d and u in pA,
// time in ms. Double precision throughout; the current is taken as the protocol computes it.
//
// One forward step of dt ms from (v, u) with the current I, in this order and evaluated left to
// right exactly as written (the replay tool in tools/ follows the same order, which fixes the
// last bit):
//   v_new = v + dt * (k * (v - vr) * (v - vt) - u + I) / C
//   u_new = u + dt * a * (b * (v - vr) - u)                 -- the OLD v
//   spike when v_new >= vpeak: the sample shows vpeak, then v = c, u = u_new + d
// and the type rules, which replace a part of that:
//   FS   U = 0 if v_new < -55, else 0.025 * (v + 55)^3 with the old v, cubed as x * x * x;
//        u_new = u + dt * a * (U - u); no increment of u at a spike (d = 0 anyway)
//   TC   b = 0 if v_new > -65, else b (15), in the same step's u update; spike when
//        v_new > vpeak + 0.1 * u_new: the sample shows that moving peak, then
//        v = c - 0.1 * u_new, u = u_new + d
//   RTN  b = 2 if v_new > -65, else b (10)
//   LTS  spike when v_new > vpeak - 0.1 * u_new: the sample shows that moving peak, then
//        v = c + 0.04 * u_new, u = min(u_new + d, 670)
// A sweep starts at v = vr, u = 0.

enum class BookRule { Plain, FS, TC, RTN, LTS };

struct BookParameters
{
    double C = 100;
    double k = 0.7;
    double vr = -60;
    double vt = -40;
    double vpeak = 35;
    double a = 0.03;
    double b = -2; // for TC and RTN: the b below -65 mV
    double c = -50;
    double d = 100;
    // TC and RTN: the b at potentials above -65 mV (0 and 2); unused by the other rules.
    double bAbove = 0;
    BookRule rule = BookRule::Plain;

    bool operator==(const BookParameters &o) const
    {
        return C == o.C && k == o.k && vr == o.vr && vt == o.vt && vpeak == o.vpeak && a == o.a
            && b == o.b && c == o.c && d == o.d && bAbove == o.bAbove && rule == o.rule;
    }
};

// The state a step starts from, and what it computed. Shared by the book's and the features'
// models.
struct PreciseState
{
    double v = 0; // mV
    double u = 0; // pA (the features' model: its own units)
};

struct PreciseStep
{
    double shownV = 0; // what the step's sample shows: the new v, or the peak at a spike
    PreciseState next; // what the next step starts from, after any reset
    bool spike = false;
};

// One step of the book's model. Returns false, and leaves out untouched, when a result is not
// finite: a runaway must never become running state.
bool BookStep(const BookParameters &p, double dt, const PreciseState &from, double I,
              PreciseStep &out);

// The book's step, in ms: four steps per millisecond.
constexpr double BookDt = 0.25;
constexpr int BookStepsPerMs = 4;

// A cell type of the book's model with the current range that covers the book's figures.
struct BookType
{
    const char *code; // "RS", ..., "MSN"
    const char *name; // "Regular Spiking", "Neostriatal spiny projection neuron"
    BookParameters parameters;
    double minCurrent; // pA
    double maxCurrent;
    double defaultCurrent;
};

// In the menus' order: RS, IB, CH, FS, LTS, LS (its soma alone), TC, RTN, then MSN.
const std::array<BookType, 9> &BookTypes();

// By code, case-insensitively; nullptr for anything else.
const BookType *FindBookType(std::string_view code);

// The built-in stimulus of the thalamic rebound: TC -1200 pA, RTN -350 pA for the first 120 ms of
// each sweep (0 <= t < 120), then the current slider's value. nullopt for the other types.
std::optional<Protocol> BookReboundProtocol(const BookType &type);
