// SPDX-License-Identifier: GPL-3.0-or-later
// The f-I curve at the margin, on one thread: the time of 5000 currents minus that of 500, per
// model step, for the book's RS (1000 ms sweeps of 0.25 ms steps, 0..150 pA) and for the
// features' model (tonic spiking, a 1000 ms step that follows the slider, 0..30), each point run
// alone (as before lanes) and in lanes of every width this processor runs. Printed as
// key=value lines, the last ones:
//   fi_ns_per_step=           the book's RS in the widest lanes (goal <= 5 ns)
//   fi_ns_per_step_features=  the same for the features' model
//   fi_speedup=               the book's RS alone / in lanes
//   fi_ns_per_step_ls=, fi_speedup_ls=      the book's LS (soma and dendrite), its own stimulus
//   fi_ns_per_step_ramp=, fi_speedup_ramp=  the book's RS under a ramp that follows the slider
//   fi_ns_per_step_program=, fi_speedup_program=  the program's own RS, its sweeps interleaved
//   driven_speedup_<model>=   eight driven sweeps of a family (as --compare and the fit run
//                             them), each alone on one thread / all in lanes; book, program
//   driven_book_<width>_ns_per_step=  those eight sweeps of the book's RS in lanes of each width,
//                             per lane-step
//   family_speedup_<model>=   the Analysis window's family table of those eight sweeps: each
//                             sweep on an engine of its own (as the table ran them) / the table
//                             in lanes, both on one thread

#include "FamilyRun.h"
#include "FiCurve.h"
#include "LaneRuns.h"
#include "Presets.h"
#include "RecordingRun.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

double Seconds(const std::function<void()> &work)
{
    // The best of three: the machine is shared.
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto started = std::chrono::steady_clock::now();
        work();
        const double s
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        best = std::min(best, s);
    }
    return best;
}

// Nanoseconds per step at the margin between 500 and 5000 currents.
double Margin(const RunSetup &setup, double to, double stepsPerPoint,
              const std::function<void(const std::vector<float> &)> &run)
{
    const std::vector<float> few = FiCurrents(0, to, 500), many = FiCurrents(0, to, 5000);
    const double a = Seconds([&] { run(few); });
    const double b = Seconds([&] { run(many); });
    (void)setup;
    return (b - a) * 1e9 / (4500 * stepsPerPoint);
}

} // namespace

int main()
{
    RunSetup book;
    book.model = ModelKind::Book;
    book.bookType = FindBookType("RS");
    book.type = FindPreset("RS");
    book.timeBase = 1000;

    RunSetup feature;
    feature.model = ModelKind::Features;
    feature.feature = FindFeature("tonic-spiking");
    feature.timeBase = 1000;
    Epoch step;
    step.shape = EpochShape::Step;
    step[EpochField::Start].value = 10;
    step[EpochField::Duration].value = 1000;
    step[EpochField::Level].binding = Binding::Slider;
    feature.protocol = Protocol {0, 1, {step}};

    // The book's LS with its dendrite under its own stimulus (the slider from 500 ms on), and the
    // book's RS under a ramp whose end follows the slider (each lane runs the protocol itself).
    RunSetup ls;
    ls.model = ModelKind::Book;
    ls.bookType = FindBookType("LS");
    ls.type = FindPreset("LS");
    ls.timeBase = 1000;
    RunSetup ramp = book;
    Epoch rise;
    rise.shape = EpochShape::Ramp;
    rise[EpochField::Start].value = 10;
    rise[EpochField::Duration].value = 980;
    rise[EpochField::To].binding = Binding::Slider;
    ramp.protocol = Protocol {0, 1, {rise}};

    // The program's own RS: its scalar step, the sweeps interleaved (1000 ms sweeps of 1 ms steps,
    // the step past T included).
    RunSetup program;
    program.type = FindPreset("RS");
    program.timeBase = 1000;

    struct Case
    {
        const char *name;
        const RunSetup *setup;
        double to;
        double steps;
        bool scalar = false; // one width: the lanes do not vectorise it
    };
    const Case cases[] = {{"book", &book, 150, 4000},
                          {"features", &feature, 30, 4001},
                          {"ls", &ls, 300, 4000},
                          {"ramp", &ramp, 300, 4000},
                          {"program", &program, 150, 1002, true}};
    constexpr int caseCount = int(sizeof cases / sizeof cases[0]);
    double widest[caseCount] = {};
    double alone[caseCount] = {};
    for (int c = 0; c < caseCount; ++c) {
        const Case &k = cases[c];
        alone[c] = Margin(*k.setup, k.to, k.steps / 10, [&](const std::vector<float> &currents) {
            // A tenth of each sweep's points alone, as the margin would take all day otherwise.
            for (std::size_t i = 0; i < currents.size(); i += 10)
                ComputeFiPoint(*k.setup, currents[i]);
        });
        std::printf("%s_alone_ns_per_step=%.2f\n", k.name, alone[c]);
        for (LaneWidth width : k.scalar ? std::vector<LaneWidth> {BestLaneWidth()} : LaneWidths()) {
            const double ns
                = Margin(*k.setup, k.to, k.steps, [&](const std::vector<float> &currents) {
                      ComputeFiLanes(*k.setup, currents, {}, 1, nullptr, width);
                  });
            std::printf("%s_%s_ns_per_step=%.2f\n", k.name, LaneWidthName(width), ns);
            widest[c] = ns;
        }
    }
    std::printf("fi_ns_per_step=%.2f\nfi_ns_per_step_features=%.2f\nfi_speedup=%.1f\n", widest[0],
                widest[1], alone[0] / widest[0]);
    std::printf("fi_ns_per_step_ls=%.2f\nfi_speedup_ls=%.1f\n", widest[2], alone[2] / widest[2]);
    std::printf("fi_ns_per_step_ramp=%.2f\nfi_speedup_ramp=%.1f\n", widest[3],
                alone[3] / widest[3]);
    std::printf("fi_ns_per_step_program=%.2f\nfi_speedup_program=%.1f\n", widest[4],
                alone[4] / widest[4]);

    // Driven sweeps and the family table: eight fixed levels of 1000 ms.
    for (const RunSetup *setup : {&book, &program}) {
        RunSetup family = *setup;
        Epoch level;
        level[EpochField::Start].value = 100;
        level[EpochField::Duration].value = 800;
        level[EpochField::Level].value = 20;
        level[EpochField::Level].delta = 20;
        family.protocol = Protocol {0, 8, {level}};
        const RecordingDrive drive = DriveFamily(family, 8);
        std::vector<std::size_t> all(8);
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        const DrivenLanes lanes(drive, all);
        const double alone = Seconds([&] {
            for (const DrivenSweep &sweep : drive.sweeps)
                RunDrivenSweep(sweep);
        });
        const double inLanes
            = Seconds([&] { lanes.Run(nullptr, std::vector<std::size_t>(all.size(), 0)); });
        const char *name = setup == &book ? "book" : "program";
        std::printf("driven_speedup_%s=%.1f\n", name, alone / inLanes);
        if (setup == &book) {
            // Many runs per timing: one run of eight short sweeps is too brief to time alone.
            constexpr int repeats = 50;
            const std::optional<std::vector<ModelSweep>> sweeps
                = lanes.Run(nullptr, std::vector<std::size_t>(all.size(), 0));
            std::size_t laneSteps = 0;
            for (const ModelSweep &sweep : *sweeps)
                laneSteps += sweep.v.size();
            for (LaneWidth width : LaneWidths()) {
                const double s = Seconds([&] {
                    for (int r = 0; r < repeats; ++r)
                        lanes.Run(nullptr, std::vector<std::size_t>(all.size(), 0), width);
                });
                std::printf("driven_book_%s_ns_per_step=%.2f\n", LaneWidthName(width),
                            s * 1e9 / (double(repeats) * double(laneSteps)));
            }
        }
        const double table = Seconds([&] { ComputeFamilySweeps(family, 1); });
        std::printf("family_speedup_%s=%.1f\n", name, alone / table);
    }
    return 0;
}
