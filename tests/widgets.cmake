# SPDX-License-Identifier: GPL-3.0-or-later
# The stand-in widgets: chart, number label, current slider, roll-out panel.
spikarium_add_test(tst_layerchart LIBS spikarium_widgets)
spikarium_add_test(tst_numberlabel LIBS spikarium_widgets)
spikarium_add_test(tst_analogslider LIBS spikarium_widgets)
spikarium_add_test(tst_rolloutpanel LIBS spikarium_widgets)
# Pictures of the chart and of plots for files: PNG at the screen's resolution and twice it, PDF.
spikarium_add_test(tst_chartexport LIBS spikarium_widgets)
# The declared font families mapped onto installed proportional faces.
spikarium_add_test(tst_programfonts LIBS spikarium_widgets)
# The windows' plots: legends beside the data; zoom, pan and reset with the mouse.
spikarium_add_test(tst_plotinteraction LIBS spikarium_widgets)
