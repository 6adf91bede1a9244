# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program as a user meets it, and its robustness.
#
# tst_monkey: thousands of random actions on the real window, in-process and offscreen. Fewer
# under the sanitizers, which make every action several times slower.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(monkey_env SPIKARIUM_MONKEY_STEPS=5000)
endif()
spikarium_add_test(tst_monkey LIBS spikarium_ui ENV ${monkey_env} LABELS monkey TIMEOUT 120)

# End-to-end: the built program under a private X server (Xvfb), driven with xdotool and checked
# with screenshots (ImageMagick). Skipped (exit 77) when those tools are missing.
set(e2e_dir ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
# screen_reader also needs D-Bus, the AT-SPI core and python3-pyatspi (skipped without them).
foreach(scenario presets_and_run_control display_modes_and_status controls_and_time_base
                 screen_reader results_and_parameters laptop_screen)
    add_test(NAME e2e_${scenario}
             COMMAND bash ${e2e_dir}/${scenario}.sh $<TARGET_FILE:spikarium>
                     ${PROJECT_SOURCE_DIR}/assets)
    set_tests_properties(e2e_${scenario} PROPERTIES LABELS e2e TIMEOUT 60 SKIP_RETURN_CODE 77)
endforeach()

# Fuzzing the parsers of untrusted files: a separate clang build of fuzz/ (fixture), then a
# bounded run of each target from the seed corpus in fuzz/corpus. Not in sanitizer builds: the
# fuzz build brings its own sanitizers, and the minute each would only repeat there.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(fuzz_build_dir ${CMAKE_BINARY_DIR}/fuzz)
    set(SPIKARIUM_FUZZ_SECONDS 30 CACHE STRING "Length of each bounded fuzz run in the test suite, s")
    add_test(NAME fuzz_build COMMAND bash ${e2e_dir}/fuzz_build.sh ${PROJECT_SOURCE_DIR}
                                     ${fuzz_build_dir})
    set_tests_properties(fuzz_build PROPERTIES LABELS fuzz TIMEOUT 600 SKIP_RETURN_CODE 77
                                               FIXTURES_SETUP fuzz_targets)
    foreach(target versioninfo wavfile parameterfile protocolfile recordingcsv recordingprotocol
                   waveformcsv abfheader)
        add_test(NAME fuzz_${target}
                 COMMAND bash ${e2e_dir}/fuzz_run.sh ${PROJECT_SOURCE_DIR} ${fuzz_build_dir}
                         fuzz_${target} ${target} ${SPIKARIUM_FUZZ_SECONDS})
        set_tests_properties(fuzz_${target} PROPERTIES LABELS fuzz TIMEOUT 300
                                                       SKIP_RETURN_CODE 77
                                                       FIXTURES_REQUIRED fuzz_targets)
    endforeach()
endif()
