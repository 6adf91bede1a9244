# SPDX-License-Identifier: GPL-3.0-or-later
# The about box, reading the version block that its test executable carries.
spikarium_add_test(tst_about LIBS spikarium_ui)
spikarium_embed_version(tst_about)
target_compile_definitions(tst_about PRIVATE SPIKARIUM_VERSION="${PROJECT_VERSION}")
