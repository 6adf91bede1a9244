# The main window and its handlers.
spikarium_add_test(tst_mainwindow LIBS spikarium_ui)
spikarium_add_test(tst_displaymodes LIBS spikarium_ui)
spikarium_add_test(tst_chartlabels LIBS spikarium_ui)
