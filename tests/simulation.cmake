# Tests of the simulation library: model step, run cycle, presets and panel helpers.
spikarium_add_test(tst_neuronmodel LIBS spikarium_simulation)
