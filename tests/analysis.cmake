# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the analysis library: spike statistics and the phase plane of the model's step.
spikarium_add_test(tst_spikestats LIBS spikarium_analysis)
spikarium_add_test(tst_phaseplane LIBS spikarium_analysis)
spikarium_add_test(tst_familystatistics LIBS spikarium_analysis)
