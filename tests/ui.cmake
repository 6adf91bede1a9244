# The main window and its handlers.
spikarium_add_test(tst_mainwindow LIBS spikarium_ui)
spikarium_add_test(tst_displaymodes LIBS spikarium_ui)
# The Analysis window and the phase portrait's nullclines.
spikarium_add_test(tst_analysiswindow LIBS spikarium_ui TIMEOUT 300)
