# SPDX-License-Identifier: GPL-3.0-or-later
# What the package says about itself: the licence line of every source file and the manual page.

# Fails naming every source, CMake and shell file without its SPDX line (scripts/spdx.sh adds it).
add_test(NAME spdx_headers COMMAND ${PROJECT_SOURCE_DIR}/scripts/spdx.sh --check
                                   ${PROJECT_SOURCE_DIR})
set_tests_properties(spdx_headers PROPERTIES LABELS package)

# The manual page: no formatter warning, and every option of --help documented.
add_test(NAME manpage_warnings
         COMMAND ${CMAKE_COMMAND} -DPAGE=${PROJECT_SOURCE_DIR}/assets/spikarium.1
                 -DPROGRAM=$<TARGET_FILE:spikarium>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/system/CheckManPage.cmake)
set_tests_properties(manpage_warnings PROPERTIES LABELS package)
