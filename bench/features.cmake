# SPDX-License-Identifier: GPL-3.0-or-later
# The Features window's twenty sweeps: their computation, and the window's whole work until every
# plot shows its sweep, against the 10 ms tick.
add_executable(bench_features bench_features.cpp)
target_link_libraries(bench_features PRIVATE spikarium_ui)
spikarium_warnings(bench_features)
