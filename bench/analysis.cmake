# SPDX-License-Identifier: GPL-3.0-or-later
# The Analysis window's f–I curve: its computation time against the 10 ms tick.
add_executable(bench_analysis bench_analysis.cpp)
target_link_libraries(bench_analysis PRIVATE spikarium_analysis)
spikarium_warnings(bench_analysis)

# Fitting the book's RS to a synthesised recording: fit_seconds (goal <= 30 s on 2 cores) and
# evaluations_per_second.
add_executable(bench_fit bench_fit.cpp)
target_link_libraries(bench_fit PRIVATE spikarium_analysis)
spikarium_warnings(bench_fit)

# The f-I curve stepped in lanes: ns per model step at the margin of 5000 currents, one thread,
# for the book's RS and the features' model (goal <= 5 ns), against each point run alone.
add_executable(bench_lanes bench_lanes.cpp)
target_link_libraries(bench_lanes PRIVATE spikarium_analysis)
spikarium_warnings(bench_lanes)
