# Tests of file input and output.
spikarium_add_test(tst_parameterfile LIBS spikarium_io)
