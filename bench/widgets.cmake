# SPDX-License-Identifier: GPL-3.0-or-later
# The chart's tick cost over a long sweep, against a plain QCustomPlot replot (prints ratios).
add_executable(bench_chart bench_chart.cpp)
target_link_libraries(bench_chart PRIVATE spikarium_widgets)
spikarium_warnings(bench_chart)
