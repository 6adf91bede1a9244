# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DPAGE=<manual page> [-DPROGRAM=<spikarium>] -P this
#
# The manual page formats without a single warning, by groff at its strictest and by man as
# lintian runs it; and it documents every option that the program's --help names, so that a new
# option cannot reach a release without its entry.
foreach(tool groff man)
    find_program(${tool}_PROGRAM ${tool})
    if(NOT ${tool}_PROGRAM)
        message(FATAL_ERROR "${tool} is missing (Debian groff-base, man-db)")
    endif()
endforeach()

function(expect_silent)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "${ARGN}\nexit ${rc}, warnings:\n${err}")
    endif()
endfunction()

expect_silent(${groff_PROGRAM} -man -Tutf8 -ww -z ${PAGE})
expect_silent(${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
              ${man_PROGRAM} --warnings -E UTF-8 -l -Tutf8 -Z ${PAGE})

if(PROGRAM)
    execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE rc OUTPUT_VARIABLE help
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} --help failed (${rc}):\n${err}")
    endif()
    file(READ ${PAGE} source)
    string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
    list(REMOVE_DUPLICATES options)
    set(undocumented)
    foreach(option IN LISTS options)
        # In roff every hyphen of an option is written \-.
        string(REPLACE "-" "\\-" escaped "${option}")
        string(FIND "${source}" "${escaped}" at)
        if(at EQUAL -1)
            list(APPEND undocumented ${option})
        endif()
    endforeach()
    if(undocumented)
        message(FATAL_ERROR "options in --help but not in ${PAGE}: ${undocumented}")
    endif()
    message(STATUS "all of --help's options are documented: ${options}")
endif()
