# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of files in and out: the safe output file, the CSV rows, the quoting of user input in
# messages, parameter files and recordings (written here through libbiosig and HDF5).
spikarium_add_test(tst_outputfile LIBS spikarium_io)
spikarium_add_test(tst_csvwriter LIBS spikarium_io)
spikarium_add_test(tst_messagetext LIBS spikarium_io)
spikarium_add_test(tst_parameterfile LIBS spikarium_io)
spikarium_add_test(tst_protocolfile LIBS spikarium_io)
spikarium_add_test(tst_recording LIBS spikarium_io ${BIOSIG_LIBRARY} PkgConfig::HDF5)
spikarium_add_test(tst_recordedprotocol LIBS spikarium_recording)

# Damaged and hostile recordings through the real program, under an address-space limit.
spikarium_add_test(tst_hostilefiles LIBS spikarium_io ${BIOSIG_LIBRARY} PkgConfig::HDF5
                   ENV SPIKARIUM_BIN=$<TARGET_FILE:spikarium> TIMEOUT 300)
target_compile_definitions(tst_hostilefiles
                           PRIVATE SPIKARIUM_HOSTILE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/hostile")
add_dependencies(tst_hostilefiles spikarium)
