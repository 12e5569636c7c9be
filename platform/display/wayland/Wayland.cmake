# SPDX-License-Identifier: MIT
# The Wayland display: client code for the protocols it speaks, generated at build time
# by wayland-scanner from the protocols' XML. xdg-shell, xdg-output, the viewporter and
# fractional scale come with wayland-protocols. The wlroots protocols (layer shell, screen
# copy) are found, in this order: through pkg-config's wlr-protocols (its pkgdatadir, where
# a distribution ships that package), inside the Rust crate of wayland-protocols (Debian's
# librust-wayland-protocols-dev, whose version is in its folder's name), or in the folder
# that the cache variable WLR_PROTOCOLS_DIR names.
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET GLOBAL wayland-client wayland-cursor)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (Debian package wayland-protocols)")
endif()
set(WLR_PROTOCOLS_DIR "" CACHE PATH
  "Folder holding wlr-layer-shell-unstable-v1.xml and wlr-screencopy-unstable-v1.xml")
if(NOT WLR_PROTOCOLS_DIR OR NOT EXISTS ${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml)
  set(wlr_candidates "")
  pkg_get_variable(wlr_pkgdatadir wlr-protocols pkgdatadir)
  if(wlr_pkgdatadir)
    list(APPEND wlr_candidates ${wlr_pkgdatadir}/unstable)
  endif()
  file(GLOB wlr_crate_dirs LIST_DIRECTORIES true
    /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable)
  list(SORT wlr_crate_dirs COMPARE NATURAL ORDER DESCENDING)
  list(APPEND wlr_candidates ${wlr_crate_dirs})
  set(wlr_found "")
  foreach(dir IN LISTS wlr_candidates)
    if(EXISTS ${dir}/wlr-layer-shell-unstable-v1.xml AND EXISTS ${dir}/wlr-screencopy-unstable-v1.xml)
      set(wlr_found ${dir})
      break()
    endif()
  endforeach()
  if(NOT wlr_found)
    message(FATAL_ERROR "The wlroots protocol files (wlr-layer-shell-unstable-v1.xml, "
      "wlr-screencopy-unstable-v1.xml) were not found: not through pkg-config's wlr-protocols, "
      "nor in /usr/share/cargo/registry/wayland-protocols-*/wlr-protocols/unstable (Debian "
      "package librust-wayland-protocols-dev). Install one of them, or name their folder "
      "with -DWLR_PROTOCOLS_DIR=...")
  endif()
  # The tests' own Wayland helpers generate their protocol code from the same folder.
  set_property(CACHE WLR_PROTOCOLS_DIR PROPERTY VALUE ${wlr_found})
endif()

set(WAYLAND_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${WAYLAND_GENERATED_DIR})
set(WAYLAND_PROTOCOL_SOURCES)
foreach(entry
    "xdg-shell=${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml"
    "xdg-output-unstable-v1=${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml"
    "viewporter=${WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml"
    "fractional-scale-v1=${WAYLAND_PROTOCOLS_DIR}/staging/fractional-scale/fractional-scale-v1.xml"
    "wlr-layer-shell-unstable-v1=${WLR_PROTOCOLS_DIR}/wlr-layer-shell-unstable-v1.xml"
    "wlr-screencopy-unstable-v1=${WLR_PROTOCOLS_DIR}/wlr-screencopy-unstable-v1.xml")
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 xml)
  set(header ${WAYLAND_GENERATED_DIR}/${name}-client-protocol.h)
  set(code ${WAYLAND_GENERATED_DIR}/${name}-protocol.c)
  add_custom_command(OUTPUT ${header}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

file(GLOB WAYLAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/display/wayland/*.cpp)
target_sources(be PRIVATE ${WAYLAND_SOURCES} ${WAYLAND_PROTOCOL_SOURCES})
target_include_directories(be PRIVATE ${WAYLAND_GENERATED_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/display/wayland)
target_link_libraries(be PRIVATE PkgConfig::WAYLAND)
# Screenshots through the desktop's own services where there is no screen copy (KWin's
# ScreenShot2, the screenshot portal): sd-bus for D-Bus, libpng for the portal's file;
# libsystemd is loaded only when a screenshot is asked for (DesktopShot.cpp): its header
# alone is built against.
pkg_check_modules(SYSTEMD REQUIRED libsystemd)
target_include_directories(be PRIVATE ${SYSTEMD_INCLUDE_DIRS})
target_link_libraries(be PRIVATE PkgConfig::PNG)
