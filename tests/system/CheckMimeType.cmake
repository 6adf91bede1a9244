# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBINARY_DIR=<build dir> -DWORK_DIR=<scratch dir> -DSAMPLE=<a parameter file> -P this
#
# Installs the build into a scratch prefix, builds that prefix's MIME database and asks xdg-mime,
# as a desktop would, what a parameter file is: by its name, and by its content when it has no
# extension. The environment is emptied so that no desktop session and no user database decide.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${ARGN}\nfailed (${rc}):\n${out}\n${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(tool update-mime-database xdg-mime mimetype env)
    find_program(path_${tool} ${tool})
    if(NOT path_${tool})
        # xdg-mime without mimetype (libfile-mimeinfo-perl) falls back to file(1), which knows
        # nothing of the MIME database.
        message(FATAL_ERROR "${tool} is missing (scripts/deps.sh installs it)")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/data-home ${WORK_DIR}/home)
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
run(${path_update-mime-database} ${prefix}/share/mime)

configure_file(${SAMPLE} ${WORK_DIR}/run.spikarium COPYONLY)
configure_file(${SAMPLE} ${WORK_DIR}/saved-without-extension COPYONLY)
foreach(name run.spikarium saved-without-extension)
    run(${path_env} -i PATH=/usr/bin:/bin HOME=${WORK_DIR}/home
        XDG_DATA_DIRS=${prefix}/share:/usr/share XDG_DATA_HOME=${WORK_DIR}/data-home
        ${path_xdg-mime} query filetype ${WORK_DIR}/${name})
    string(STRIP "${out}" type)
    message(STATUS "${name}: ${type}")
    if(NOT type STREQUAL "application/x-spikarium")
        message(FATAL_ERROR "${name} is '${type}', expected application/x-spikarium")
    endif()
endforeach()
