# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the headless batch mode: in-process through RunBatch, and through the real program.
spikarium_add_test(tst_batch LIBS spikarium_app)
target_compile_definitions(tst_batch PRIVATE SPIKARIUM_VERSION="${PROJECT_VERSION}")

# --compare: the model against recordings written by the test.
spikarium_add_test(tst_batch_compare LIBS spikarium_app)
# --features: the model alone and beside a recording.
spikarium_add_test(tst_batch_features LIBS spikarium_app)

# Runs the built program, so it checks that main() hands its arguments to the batch mode before
# any window exists.
spikarium_add_test(tst_batch_cli LIBS Qt6::Core ENV SPIKARIUM_BIN=$<TARGET_FILE:spikarium>
                   TIMEOUT 60)
target_compile_definitions(tst_batch_cli PRIVATE SPIKARIUM_VERSION="${PROJECT_VERSION}")
add_dependencies(tst_batch_cli spikarium)

# The real window (offscreen) and the batch mode given the same settings hand out the same
# samples.
spikarium_add_test(tst_parity LIBS spikarium_ui spikarium_app)

# The real program's output against reference trajectories kept in tests/golden/.
spikarium_add_test(tst_golden LIBS Qt6::Core ENV SPIKARIUM_BIN=$<TARGET_FILE:spikarium>
                   TIMEOUT 120)
target_compile_definitions(tst_golden
                           PRIVATE SPIKARIUM_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
add_dependencies(tst_golden spikarium)

# The golden runs of the book's model and of the features against a replay written apart from the
# program's code (plain Python floats, from the published equations).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
    add_test(NAME replay_models
             COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/replay_models.py
                     ${CMAKE_CURRENT_SOURCE_DIR}/golden)
endif()

# --fit: fitting the model to a recording written by the test.
spikarium_add_test(tst_batch_fit LIBS spikarium_app TIMEOUT 300)

# The features --features reports of a synthetic family against the same features computed from
# their definitions by a script of its own (plain Python).
if(Python3_Interpreter_FOUND)
    add_test(NAME features_reference
             COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_features.py
                     $<TARGET_FILE:spikarium> ${CMAKE_CURRENT_BINARY_DIR}/features_reference)
endif()

# Every registered model's table through the engine, a parameter file and --set, and its phase
# plane against its step.
spikarium_add_test(tst_modelcontract LIBS spikarium_app)
