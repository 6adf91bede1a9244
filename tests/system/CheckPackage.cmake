# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBINARY_DIR=<build dir> -DWORK_DIR=<scratch dir> -DAPP_ID=<desktop id>
#       [-DVERSION_BLOCK=ON] -P this
#
# Builds the Debian package from the build tree, checks its control data and contents, holds it
# to a lintian report without errors or warnings, unpacks it into a scratch root, looks the manual
# page up there as `man` would and starts the program from there (offscreen, for a few seconds).
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nfailed (${rc}):\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_CPACK_COMMAND} -G DEB --config ${BINARY_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${WORK_DIR}, found: ${debs}")
endif()
set(deb ${debs})
message(STATUS "package: ${deb}")

# Control data.
run(dpkg-deb -f ${deb} Package)
string(STRIP "${out}" package)
if(NOT package STREQUAL "spikarium")
    message(FATAL_ERROR "package name is '${package}'")
endif()
run(dpkg-deb -f ${deb} Depends)
string(STRIP "${out}" depends)
message(STATUS "Depends: ${depends}")
# The libraries found by dpkg-shlibdeps (only those whose symbols the program uses) and the
# platform plugins and the fonts named by hand.
foreach(needed libc6 libstdc\\+\\+6 libqt6core6 libqt6widgets6 qt6-qpa-plugins fonts-dejavu-core
               fonts-liberation)
    if(NOT depends MATCHES "(^|[ ,|])${needed}")
        message(FATAL_ERROR "Depends lacks ${needed}: ${depends}")
    endif()
endforeach()
# Every dependency can be met on this Debian system.
string(REPLACE "," ";" groups "${depends}")
foreach(group IN LISTS groups)
    string(REPLACE "|" ";" alternatives "${group}")
    set(met FALSE)
    foreach(alternative IN LISTS alternatives)
        string(REGEX REPLACE "\\(.*\\)" "" name "${alternative}")
        string(STRIP "${name}" name)
        execute_process(COMMAND dpkg-query -W -f=\${Status} ${name}
                        RESULT_VARIABLE rc OUTPUT_VARIABLE status ERROR_QUIET)
        if(rc EQUAL 0 AND status MATCHES "install ok installed")
            set(met TRUE)
        endif()
    endforeach()
    if(NOT met)
        message(FATAL_ERROR "dependency not installable here: ${group}")
    endif()
endforeach()

# Contents in their standard places.
run(dpkg-deb -c ${deb})
set(listing "${out}")
foreach(path usr/bin/spikarium usr/share/spikarium/Click.wav
             usr/share/applications/${APP_ID}.desktop usr/share/metainfo/${APP_ID}.metainfo.xml
             usr/share/icons/hicolor/128x128/apps/${APP_ID}.png
             usr/share/mime/packages/${APP_ID}.xml
             usr/share/man/man1/spikarium.1.gz usr/share/doc/spikarium/copyright
             usr/share/doc/spikarium/changelog.gz)
    string(REPLACE "+" "\\+" pattern "${path}")
    if(NOT listing MATCHES "\\./${pattern}\n")
        message(FATAL_ERROR "package lacks ${path}:\n${listing}")
    endif()
endforeach()

# Debian's own checks: any error or warning fails. Overrides, if ever needed, go into the package
# (usr/share/lintian/overrides/spikarium), each with its reason.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
    message(FATAL_ERROR "lintian is missing (Debian lintian; scripts/deps.sh installs it)")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${deb}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# lintian warns on stderr when run as root; that says nothing about the package.
string(REGEX REPLACE "running with root privileges is not recommended!\n?" "" err "${err}")
message(STATUS "lintian (exit ${rc}):\n${out}${err}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian reports errors or warnings (exit ${rc}):\n${out}${err}")
endif()

# Unpacked; stripping keeps the version block, which is loaded with the program.
set(root ${WORK_DIR}/root)
run(dpkg-deb -x ${deb} ${root})
if(VERSION_BLOCK)
    run(readelf -W -S ${root}/usr/bin/spikarium)
    if(NOT out MATCHES " \\.spikarium_version ")
        message(FATAL_ERROR "the packaged program lost its version block")
    endif()
endif()

# The changelog names the version the package carries.
run(dpkg-deb -f ${deb} Version)
string(STRIP "${out}" version)
run(gzip -dc ${root}/usr/share/doc/spikarium/changelog.gz)
if(NOT out MATCHES "^spikarium \\(([^)]+)\\)")
    message(FATAL_ERROR "the changelog does not start with an entry of spikarium:\n${out}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL version)
    message(FATAL_ERROR "the changelog's latest entry is ${CMAKE_MATCH_1}, the package ${version}")
endif()

# `man spikarium` finds the installed page and formats it without a warning.
set(manenv ${CMAKE_COMMAND} -E env MANPATH=${root}/usr/share/man LC_ALL=C.UTF-8 MANWIDTH=80)
run(${manenv} man -w spikarium)
string(STRIP "${out}" found)
if(NOT found STREQUAL "${root}/usr/share/man/man1/spikarium.1.gz")
    message(FATAL_ERROR "man spikarium finds '${found}', not the packaged page")
endif()
execute_process(COMMAND ${manenv} man --warnings -E UTF-8 -Tutf8 spikarium
                RESULT_VARIABLE rc OUTPUT_VARIABLE page ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT page MATCHES "interactive +simulator")
    message(FATAL_ERROR "man spikarium from the package failed (${rc}):\n${err}\n${page}")
endif()

# Started: still running after three seconds means it came up.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                        timeout -s TERM 3 ${root}/usr/bin/spikarium
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 124)
    message(FATAL_ERROR "the unpacked program ended early (${rc}):\n${out}\n${err}")
endif()
message(STATUS "the unpacked program ran until stopped")
