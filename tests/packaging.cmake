# SPDX-License-Identifier: GPL-3.0-or-later
# What the package says about itself: the licence line of every source file and the manual page.

# Fails naming every source, CMake and shell file without its SPDX line (scripts/spdx.sh adds it).
add_test(NAME spdx_headers COMMAND ${PROJECT_SOURCE_DIR}/scripts/spdx.sh --check
                                   ${PROJECT_SOURCE_DIR})
set_tests_properties(spdx_headers PROPERTIES LABELS package)
