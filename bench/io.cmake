# SPDX-License-Identifier: GPL-3.0-or-later
# CSV rows: the writer's cost per row, apart from the model and the file.
add_executable(bench_io bench_io.cpp)
target_link_libraries(bench_io PRIVATE spikarium_io benchmark::benchmark)
spikarium_warnings(bench_io)
