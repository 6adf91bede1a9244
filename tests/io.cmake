# Tests of the output library: the safe output file, the CSV rows and the quoting of user input
# in messages.
spikarium_add_test(tst_outputfile LIBS spikarium_io)
spikarium_add_test(tst_csvwriter LIBS spikarium_io)
spikarium_add_test(tst_messagetext LIBS spikarium_io)
