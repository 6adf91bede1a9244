# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the analysis library: spike statistics, the phase plane of the model's step and the
# comparison with a recording.
spikarium_add_test(tst_spikestats LIBS spikarium_analysis)
spikarium_add_test(tst_phaseplane LIBS spikarium_analysis)
spikarium_add_test(tst_recordingcomparison LIBS spikarium_analysis)
spikarium_add_test(tst_familystatistics LIBS spikarium_analysis)
spikarium_add_test(tst_recordingfit LIBS spikarium_analysis TIMEOUT 300)
