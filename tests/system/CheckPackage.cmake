# cmake -DBINARY_DIR=<build dir> -DWORK_DIR=<scratch dir> -DAPP_ID=<desktop id>
#       [-DVERSION_BLOCK=ON] -P this
#
# Builds the Debian package from the build tree, checks its control data and contents, unpacks it
# into a scratch root and starts the program from there (offscreen, for a few seconds).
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
# platform plugins named by hand.
foreach(needed libc6 libstdc\\+\\+6 libqt6core6 libqt6widgets6 qt6-qpa-plugins)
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
             usr/share/mime/packages/${APP_ID}.xml)
    string(REPLACE "+" "\\+" pattern "${path}")
    if(NOT listing MATCHES "\\./${pattern}\n")
        message(FATAL_ERROR "package lacks ${path}:\n${listing}")
    endif()
endforeach()

# Unpacked; stripping keeps the version block, which is loaded with the program.
set(root ${WORK_DIR}/root)
run(dpkg-deb -x ${deb} ${root})
if(VERSION_BLOCK)
    run(readelf -W -S ${root}/usr/bin/spikarium)
    if(NOT out MATCHES " \\.spikarium_version ")
        message(FATAL_ERROR "the packaged program lost its version block")
    endif()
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
