# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the analysis library: spike statistics, the phase plane of the model's step and the
# comparison with a recording.
spikarium_add_test(tst_spikestats LIBS spikarium_analysis)
spikarium_add_test(tst_phaseplane LIBS spikarium_analysis)
spikarium_add_test(tst_recordingcomparison LIBS spikarium_analysis)
spikarium_add_test(tst_familystatistics LIBS spikarium_analysis)
# The electrophysiological features of a sweep and of a cell, on traces made by hand.
spikarium_add_test(tst_cellfeatures LIBS spikarium_analysis)
spikarium_add_test(tst_recordingfit LIBS spikarium_analysis TIMEOUT 300)
# The f–I curve of the book's model against its golden runs.
spikarium_add_test(tst_ficurve LIBS spikarium_analysis)
spikarium_add_test(tst_lanes LIBS spikarium_analysis)
target_compile_definitions(tst_ficurve PRIVATE SPIKARIUM_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
# Every sweep of a stimulus at once, against the live run.
spikarium_add_test(tst_familyrun LIBS spikarium_analysis)
