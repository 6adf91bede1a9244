# SPDX-License-Identifier: GPL-3.0-or-later
# Application-wide hints: tooltips, current hint, menus, Hints switch, accessibility.
spikarium_add_test(tst_HintController LIBS spikarium_ui LABELS ui hints)
