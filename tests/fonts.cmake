# SPDX-License-Identifier: GPL-3.0-or-later
# The tests that measure texts once more with only the fonts that the program's packages install,
# as on a newly installed machine: a developer's machine usually has more, which once hid a
# monospace fallback. And with fonts-liberation alone, where fontconfig resolves even the generic
# sans-serif to Liberation Mono. Each set is a fontconfig file over links to the packages' font
# files, so that fonts of other packages in the same folders stay out.
find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
    return()
endif()

function(spikarium_font_set name)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/fonts-${name})
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir}/files ${dir}/cache)
    foreach(package IN LISTS ARGN)
        execute_process(COMMAND ${DPKG_QUERY} -L ${package} RESULT_VARIABLE rc
                        OUTPUT_VARIABLE listing ERROR_QUIET)
        if(NOT rc EQUAL 0)
            message(STATUS "${package} is not installed: no font tests with font set ${name}")
            return()
        endif()
        string(REGEX MATCHALL "[^\n]+\\.(ttf|otf)" files "${listing}")
        foreach(file IN LISTS files)
            get_filename_component(base ${file} NAME)
            file(CREATE_LINK ${file} ${dir}/files/${base} SYMBOLIC)
        endforeach()
    endforeach()
    file(WRITE ${dir}/fonts.conf
         "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         "<fontconfig>\n  <dir>${dir}/files</dir>\n"
         "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
         "  <cachedir>${dir}/cache</cachedir>\n</fontconfig>\n")
    foreach(test tst_programfonts tst_about tst_chartlabels tst_windowtexts)
        add_test(NAME ${test}_fonts_${name} COMMAND $<TARGET_FILE:${test}>)
        set_tests_properties(${test}_fonts_${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${dir}/fonts.conf"
            LABELS fonts TIMEOUT 120)
    endforeach()
endfunction()

spikarium_font_set(packaged fonts-dejavu-core fonts-liberation)
spikarium_font_set(liberation fonts-liberation)
