# SPDX-License-Identifier: GPL-3.0-or-later
# The parts of the program loaded when a run first needs them.
spikarium_add_test(tst_lazylibrary LIBS spikarium_loader)
