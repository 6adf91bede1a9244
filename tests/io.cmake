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
