# SPDX-License-Identifier: GPL-3.0-or-later
# Cost of a click request on the GUI thread, with a private PulseAudio server.
add_executable(bench_clicksound bench_clicksound.cpp ${PROJECT_SOURCE_DIR}/tests/PulseNullServer.cpp)
target_include_directories(bench_clicksound PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_clicksound PRIVATE spikarium_system Qt6::Multimedia)
target_compile_definitions(bench_clicksound
    PRIVATE SPIKARIUM_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
spikarium_warnings(bench_clicksound)
