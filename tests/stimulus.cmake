# SPDX-License-Identifier: GPL-3.0-or-later
# The Stimulus window: built-in protocols, the editor, protocol and waveform files, Apply; the
# main window's controls under a protocol; parameter files that carry one.
spikarium_add_test(tst_stimuluswindow LIBS spikarium_ui)
