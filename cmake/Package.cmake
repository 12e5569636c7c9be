# SPDX-License-Identifier: MIT
# The Debian package, calventide-beos_<version>_<arch>.deb, made by `cpack -G DEB` from a
# build tree (./setup package does it in a Release tree of its own). It holds what
# `cmake --install --strip` puts in place, with the prefix /usr that a Debian package uses:
# the stripped program in /usr/bin, the boot volume with the commands in
# /usr/lib/<triplet>/calventide-beos/boot, the desktop entry, icons, AppStream file and
# manual pages under /usr/share, and the copyright and changelog in its doc folder. Nothing
# goes under /boot.
#
# The dependencies on shared libraries are computed by dpkg-shlibdeps from the executable.
# The package has no maintainer scripts: the desktop menu's database and the icon theme's cache
# are refreshed by the file triggers that desktop-file-utils and hicolor-icon-theme register
# on /usr/share/applications and /usr/share/icons/hicolor.

# CPack runs the project's install into its staging folder, and that install writes the build
# tree's install_manifest.txt and install_record.txt as any other does; the uninstall target
# would then take the staging folder for the last install, and leave a real one in place. So
# the two files are saved before CPack's install and put back after it: run as a script with
# CALVENTIDE_PACKAGE_STEP save or restore, this file does that and returns.
if(DEFINED CALVENTIDE_PACKAGE_STEP)
  set(saved "${CALVENTIDE_BINARY_DIR}/package/saved-install-records")
  file(MAKE_DIRECTORY "${saved}")
  foreach(record install_manifest.txt install_record.txt)
    if(CALVENTIDE_PACKAGE_STEP STREQUAL "save")
      file(REMOVE "${saved}/${record}" "${saved}/no-${record}")
      if(EXISTS "${CALVENTIDE_BINARY_DIR}/${record}")
        file(COPY "${CALVENTIDE_BINARY_DIR}/${record}" DESTINATION "${saved}")
      else()
        file(TOUCH "${saved}/no-${record}")
      endif()
    elseif(EXISTS "${saved}/${record}")
      file(COPY_FILE "${saved}/${record}" "${CALVENTIDE_BINARY_DIR}/${record}")
    elseif(EXISTS "${saved}/no-${record}")
      file(REMOVE "${CALVENTIDE_BINARY_DIR}/${record}")
    endif()
  endforeach()
  # After CPack's install, before it packs (and splits off the debug information): the
  # staged program and modules drop the compilers' names (.comment), as dh_strip does.
  if(CALVENTIDE_PACKAGE_STEP STREQUAL "restore" AND CALVENTIDE_OBJCOPY)
    set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_INSTALL_PREFIX}")
    file(GLOB modules "${staged}/${CALVENTIDE_MODULE_INSTALL_DIR}/*.so")
    foreach(file "${staged}/bin/Calventide.BeOS" ${modules})
      if(EXISTS "${file}")
        execute_process(COMMAND "${CALVENTIDE_OBJCOPY}" --remove-section=.comment "${file}"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
  # After CPack has packed: CPack (3.25) lists the debug package's files in its md5sums by
  # their paths in its staging folder, where dpkg wants them relative to the root. The
  # package is packed again with the list put right, by dpkg-deb, which takes its times from
  # SOURCE_DATE_EPOCH as CPack does.
  if(CALVENTIDE_PACKAGE_STEP STREQUAL "repack")
    find_program(dpkg_deb dpkg-deb)
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
      if(NOT package MATCHES "\\.ddeb$" OR NOT dpkg_deb)
        continue()
      endif()
      set(tree "${package}.tree")
      file(REMOVE_RECURSE "${tree}")
      execute_process(COMMAND "${dpkg_deb}" -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
      file(STRINGS "${tree}/DEBIAN/md5sums" sums)
      list(TRANSFORM sums REPLACE "^([0-9a-f]+)  .*/_CPack_Packages/[^/]+/DEB/[^/]+/" "\\1  ")
      list(JOIN sums "\n" text)
      file(WRITE "${tree}/DEBIAN/md5sums" "${text}\n")
      execute_process(COMMAND "${dpkg_deb}" --root-owner-group -Zgzip --build "${tree}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
      file(REMOVE_RECURSE "${tree}")
    endforeach()
  endif()
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME calventide-beos)
# The version is the project's, project(VERSION) in the top CMakeLists.txt.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Calventide.BeOS developers")
set(CPACK_PACKAGE_CONTACT "${CALVENTIDE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CALVENTIDE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shut-down dialog over a dimmed picture of the screen")
# The long description; CPack puts the summary before it and indents it as Debian's control
# files want, an empty line standing for a paragraph's end.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small desktop utility that ends or pauses your work from one dialog: shut
down, restart, lock the session, stand by or start the screen saver.

It photographs the screen, covers it with that photo darkened and tinted
blue, and shows the choices in front. It runs on X11 and on Wayland
compositors and remembers the last choice.")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# <name>_<version>_<arch>.deb, the architecture as dpkg names it.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the commands call, and a font for the dialog's text with fontconfig to find it:
# wanted, not required, since each command says so when its tool is missing, and the
# program loads fontconfig itself (dpkg-shlibdeps cannot see it) only when its font cache
# has no answer, and then looks for DejaVu Sans where Debian installs it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "systemd, x11-xserver-utils, xdg-utils, fonts-dejavu-core, libfontconfig1")

# CPack's install runs with DESTDIR set to its staging folder and the prefix /usr, whatever
# the prefix of the build tree is, and strips the program: its resources are in an ELF
# section that strip keeps.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "The prefix is ${CMAKE_INSTALL_PREFIX}: a package made from this tree goes "
    "into /usr all the same, but its manual pages name ${CMAKE_INSTALL_PREFIX} "
    "(./setup package configures with -DCMAKE_INSTALL_PREFIX=/usr)")
endif()
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
# With CALVENTIDE_DEBUG_PACKAGE the debug information goes into a package of its own,
# calventide-beos-dbgsym_<version>_<arch>.ddeb, which CPack makes from the unstripped
# install before it strips the program (a tree that is built with -g, as ./setup package's).
option(CALVENTIDE_DEBUG_PACKAGE "Make the debug information's package beside the package" OFF)
if(CALVENTIDE_DEBUG_PACKAGE)
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_STRIP_FILES OFF)
endif()
# Folders in the package are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(step save restore repack)
  file(WRITE ${CMAKE_BINARY_DIR}/package/${step}-install-records.cmake
    "set(CALVENTIDE_PACKAGE_STEP ${step})\n"
    "set(CALVENTIDE_BINARY_DIR \"${CMAKE_BINARY_DIR}\")\n"
    "set(CALVENTIDE_OBJCOPY \"${CMAKE_OBJCOPY}\")\n"
    "set(CALVENTIDE_MODULE_INSTALL_DIR \"${CALVENTIDE_MODULE_INSTALL_DIR}\")\n"
    "include(\"${CMAKE_CURRENT_LIST_FILE}\")\n")
endforeach()
# The install scripts run before the project's install, the pre-build scripts after it.
set(CPACK_INSTALL_SCRIPTS ${CMAKE_BINARY_DIR}/package/save-install-records.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package/restore-install-records.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package/repack-install-records.cmake)

include(CPack)
