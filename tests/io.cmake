# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of files in and out: the safe output file, the CSV rows, the quoting of user input in
# messages, and parameter files.
spikarium_add_test(tst_outputfile LIBS spikarium_io)
spikarium_add_test(tst_csvwriter LIBS spikarium_io)
spikarium_add_test(tst_messagetext LIBS spikarium_io)
spikarium_add_test(tst_parameterfile LIBS spikarium_io)
spikarium_add_test(tst_protocolfile LIBS spikarium_io)
