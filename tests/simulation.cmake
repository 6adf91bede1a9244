# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the simulation library: model step, run cycle, presets and panel helpers.
spikarium_add_test(tst_neuronmodel LIBS spikarium_simulation)
spikarium_add_test(tst_runcycle LIBS spikarium_simulation)
spikarium_add_test(tst_presets_helpers LIBS spikarium_simulation)
spikarium_add_test(tst_bookmodel LIBS spikarium_simulation)
spikarium_add_test(tst_modelrun LIBS spikarium_simulation)
spikarium_add_test(tst_protocol LIBS spikarium_simulation)
spikarium_add_test(tst_protocolfamily LIBS spikarium_simulation)
