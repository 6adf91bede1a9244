# SPDX-License-Identifier: GPL-3.0-or-later
# Tests of the range slider control.
spikarium_add_test(tst_mkrangeslider_model LIBS spikarium_controls)
spikarium_add_test(tst_mkrangeslider_view LIBS spikarium_controls)
spikarium_add_test(tst_mkrangeslider_input LIBS spikarium_controls)
