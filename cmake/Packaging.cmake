# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in the build directory (or `cmake --build --target package`).
# The shared-library dependencies come from dpkg-shlibdeps; the Qt platform plugins are loaded at
# run time, so no library scan finds them and they are named by hand. So are the fonts the window
# is laid out with (src/widgets/ProgramFonts.h): DejaVu Sans in place of the declared Windows
# families, Liberation Sans (Arial's metrics) in place of Arial.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spikarium)
set(CPACK_PACKAGE_VENDOR "Spikarium developers")
set(CPACK_PACKAGE_CONTACT "Spikarium developers <spikarium@spikarium.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian's limit: no line of the long description wider than 80 columns, its leading blank
# included.
set(CPACK_PACKAGE_DESCRIPTION
    "Spikarium draws, sweep after sweep and in real time, the membrane potential
of one neuron after the Izhikevich simple model while its parameters, the
injected current and the time base are changed with the mouse. Eight neuron
types are modelled; a click can mark each spike. A batch mode writes the same
runs as CSV without a window.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-dejavu-core, fonts-liberation | fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")

include(CPack)
