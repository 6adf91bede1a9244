# SPDX-License-Identifier: GPL-3.0-or-later
# Keeping results: the sweep recorder per tick, the chart of a full sweep as PNG and PDF.
add_executable(bench_export bench_export.cpp)
target_link_libraries(bench_export PRIVATE spikarium_ui benchmark::benchmark)
spikarium_warnings(bench_export)
