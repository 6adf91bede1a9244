# SPDX-License-Identifier: GPL-3.0-or-later
add_executable(bench_simulation bench_simulation.cpp)
target_link_libraries(bench_simulation PRIVATE spikarium_app benchmark::benchmark)
spikarium_warnings(bench_simulation)
