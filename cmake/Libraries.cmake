# SPDX-License-Identifier: GPL-3.0-or-later
# The program's own libraries are shared objects in one folder of their own: the build tree's lib/
# and, installed, the package's private folder under the library folder. The program, its parts
# loaded when needed (src/loader) and the tests all use the same copies.
set(SPIKARIUM_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/spikarium)
# Debian's folder of the architecture (lib/x86_64-linux-gnu/spikarium) whatever the prefix: a
# private folder right under lib/ would have the package run ldconfig, which it does not need.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(SPIKARIUM_LIBRARY_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/spikarium)
endif()
set(SPIKARIUM_BUILD_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)
# Code that ends up in a shared object (the folders' libraries, the window's part and the static
# libraries linked into it) is position-independent; calls inside one of our libraries go
# straight to their target, as in the program linked as one: nothing of ours is meant to be
# interposed.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-fno-semantic-interposition)
endif()

# spikarium_library(<target>): a shared library or loaded part of the program, built into the
# build tree's lib/ and installed into the private folder, finding its fellows beside itself.
function(spikarium_library target)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${SPIKARIUM_BUILD_LIBRARY_DIR}
        INSTALL_RPATH "$ORIGIN")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions -Wl,--no-undefined)
    install(TARGETS ${target} LIBRARY DESTINATION ${SPIKARIUM_LIBRARY_DIR})
endfunction()

# spikarium_program(<target>): an installed program, finding the program's libraries from where
# it lies.
function(spikarium_program target)
    file(RELATIVE_PATH to_libraries /${CMAKE_INSTALL_BINDIR} /${SPIKARIUM_LIBRARY_DIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libraries}")
endfunction()
