# SPDX-License-Identifier: GPL-3.0-or-later
# Spike click, version information, desktop integration.

set(_spikarium_assets ${PROJECT_SOURCE_DIR}/assets)

spikarium_add_test(tst_spikeclicker LIBS spikarium_system)

spikarium_add_test(tst_wavfile LIBS spikarium_system)
target_compile_definitions(tst_wavfile PRIVATE SPIKARIUM_ASSETS_DIR="${_spikarium_assets}")

# Starts its own PulseAudio server with a null sink and records the clicks from its monitor.
spikarium_add_test(tst_clicksound LIBS spikarium_system SOURCES PulseNullServer.cpp
                   LABELS audio TIMEOUT 120)
target_compile_definitions(tst_clicksound PRIVATE
    SPIKARIUM_ASSETS_DIR="${_spikarium_assets}"
    SPIKARIUM_INSTALLED_DATADIR="${CMAKE_INSTALL_FULL_DATADIR}/spikarium")

spikarium_add_test(tst_versioninfo LIBS spikarium_system)
spikarium_embed_version(tst_versioninfo Comments "Prüfbau: 10 µs, ½ Takt")
target_compile_definitions(tst_versioninfo PRIVATE SPIKARIUM_VERSION="${PROJECT_VERSION}")

# The checked-in click is what its generator makes.
add_test(NAME assets_click_reproducible
         COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:make_click>
                 -DEXPECTED=${_spikarium_assets}/Click.wav
                 -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/Click.regenerated.wav
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/system/CheckGenerated.cmake)

# Desktop entry and AppStream metainfo. A missing validator fails its test, it does not skip it.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
             COMMAND ${DESKTOP_FILE_VALIDATE} ${_spikarium_assets}/${SPIKARIUM_APP_ID}.desktop)
else()
    add_test(NAME desktop_entry_valid
             COMMAND sh -c "echo 'desktop-file-validate is missing (Debian desktop-file-utils)'; exit 1")
endif()
if(APPSTREAMCLI)
    add_test(NAME metainfo_valid
             COMMAND ${APPSTREAMCLI} validate --no-net --explain
                     ${_spikarium_assets}/${SPIKARIUM_APP_ID}.metainfo.xml)
else()
    add_test(NAME metainfo_valid
             COMMAND sh -c "echo 'appstreamcli is missing (Debian appstream)'; exit 1")
endif()

# The MIME type of parameter files, installed into a scratch prefix, is what xdg-mime reports.
add_test(NAME mime_type_recognised
         COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${PROJECT_BINARY_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/mime_type
                 -DSAMPLE=${PROJECT_SOURCE_DIR}/fuzz/corpus/parameterfile/rs_full.spikarium
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/system/CheckMimeType.cmake)
set_tests_properties(desktop_entry_valid metainfo_valid mime_type_recognised
                     PROPERTIES LABELS desktop)
# desktop-file-validate passes with hints; hold it to a clean report.
set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION "error|warning|hint|missing")

# The Debian package: built with CPack, unpacked into a temporary root, started from there.
# Once the program carries the version block, the packaged (stripped) binary must keep it.
get_target_property(_spikarium_sources spikarium SOURCES)
set(_spikarium_has_block OFF)
if(_spikarium_sources MATCHES "_version_block\\.cpp")
    set(_spikarium_has_block ON)
endif()
add_test(NAME package_deb
         COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${PROJECT_BINARY_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package_deb
                 -DAPP_ID=${SPIKARIUM_APP_ID} -DVERSION_BLOCK=${_spikarium_has_block}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/system/CheckPackage.cmake)
set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600
                                            RUN_SERIAL TRUE)
