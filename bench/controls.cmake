# SPDX-License-Identifier: GPL-3.0-or-later
# Range slider: thumb move against full repaint (prints ratios).
add_executable(bench_mkrangeslider bench_mkrangeslider.cpp)
target_link_libraries(bench_mkrangeslider PRIVATE spikarium_controls)
spikarium_warnings(bench_mkrangeslider)
