# SPDX-License-Identifier: GPL-3.0-or-later
# The main window and its handlers.
spikarium_add_test(tst_mainwindow LIBS spikarium_ui)
spikarium_add_test(tst_displaymodes LIBS spikarium_ui)
spikarium_add_test(tst_chartlabels LIBS spikarium_ui)
# The window without a mouse: Tab order, keys, focus frames; its place when the panel rolls out.
spikarium_add_test(tst_keyboard LIBS spikarium_ui)
# Chart pictures, sweep data and parameter files through the window; the batch mode's rows are
# the reference for the sweep's.
spikarium_add_test(tst_resultfiles LIBS spikarium_ui spikarium_app)
# The Analysis window and the phase portrait's nullclines; its f–I curve against the batch mode's.
spikarium_add_test(tst_analysiswindow LIBS spikarium_ui spikarium_app TIMEOUT 300)
# The window's fixed-size texts read whole, in proportional faces, with the machine's fonts.
spikarium_add_test(tst_windowtexts LIBS spikarium_ui)
# The sweeps that stay on the chart: families and kept sweeps.
spikarium_add_test(tst_sweepoverlay LIBS spikarium_ui)
# Recordings in the window: reading, the chooser, the overlay, the Analysis window's section.
spikarium_add_test(tst_recordingwindow LIBS spikarium_ui)
spikarium_add_test(tst_recordingchooser LIBS spikarium_ui)
# The Analysis window's "Features" section against the batch mode's --features.
spikarium_add_test(tst_cellfeaturessection LIBS spikarium_ui spikarium_app)
# "Spikarium: Fit to Recording" with a stand-in for the main window.
spikarium_add_test(tst_fitwindow LIBS spikarium_ui TIMEOUT 180)
# The book's and the features' models in the main window: the Model submenu, MSN, the bars.
spikarium_add_test(tst_bookwindow LIBS spikarium_ui)
# The parameter panel over an engine: any model's table on the bars, values set by key.
spikarium_add_test(tst_parameterpanel LIBS spikarium_ui)
# The Features window: the twenty plots, a click runs one live; its traces are the golden samples.
spikarium_add_test(tst_featureswindow LIBS spikarium_ui)
target_compile_definitions(tst_featureswindow
                           PRIVATE SPIKARIUM_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
# Every window on a laptop's screen: inside it, remembered, announced as a window.
spikarium_add_test(tst_windowplacement LIBS spikarium_ui)
# The chart's axes over protocols and recordings.
spikarium_add_test(tst_chartaxes LIBS spikarium_ui)
