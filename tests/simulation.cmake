# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the simulation library: model step, run cycle, presets and panel helpers.
spikarium_add_test(tst_neuronmodel LIBS spikarium_simulation)
spikarium_add_test(tst_runcycle LIBS spikarium_simulation)
spikarium_add_test(tst_presets_helpers LIBS spikarium_simulation)
spikarium_add_test(tst_bookmodel LIBS spikarium_simulation)
spikarium_add_test(tst_modelrun LIBS spikarium_simulation)
spikarium_add_test(tst_protocol LIBS spikarium_simulation)
spikarium_add_test(tst_protocolfamily LIBS spikarium_simulation)

# The lanes' kernels are vector code at both widths the program chooses and contract nothing
# into fused multiply-adds: a compiler that quietly steps a lane at a time passes every test of
# their numbers. The object code of an optimised build only (the sanitizers' builds are not).
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_test(NAME lane_vectors
             COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-lane-vectors.sh ${CMAKE_BINARY_DIR})
endif()
