# SPDX-License-Identifier: GPL-3.0-or-later
# The Analysis window's f–I curve: its computation time against the 10 ms tick.
add_executable(bench_analysis bench_analysis.cpp)
target_link_libraries(bench_analysis PRIVATE spikarium_analysis)
spikarium_warnings(bench_analysis)

# Fitting the book's RS to a synthesised recording: fit_seconds (goal <= 30 s on 2 cores) and
# evaluations_per_second; then the book's FS fitted to a 3-sweep 20 kHz family:
# fit_steps_per_second_per_core and fit_core_efficiency (CPU on every core / on one, goal <= 1.15).
add_executable(bench_fit bench_fit.cpp)
target_link_libraries(bench_fit PRIVATE spikarium_analysis)
spikarium_warnings(bench_fit)

# The f-I curve stepped in lanes: ns per model step at the margin of 5000 currents, one thread,
# for the book's RS and the features' model (goal <= 5 ns), against each point run alone.
add_executable(bench_lanes bench_lanes.cpp)
target_link_libraries(bench_lanes PRIVATE spikarium_analysis)
spikarium_warnings(bench_lanes)

# The features of a 17-sweep family of 3 s at 20 kHz: features_family_ms (goal <= 50 ms).
add_executable(bench_cellfeatures bench_cellfeatures.cpp)
target_link_libraries(bench_cellfeatures PRIVATE spikarium_analysis)
spikarium_warnings(bench_cellfeatures)
