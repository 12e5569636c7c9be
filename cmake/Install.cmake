# Installation with `cmake --install`: the program at /boot/apps/Calventide.BeOS and the
# shutdown command at /boot/beos/bin/shutdown, where the program looks for them; the other
# stand-in commands in the prefix's bin folder, on the standard PATH; a desktop entry and the
# icon theme's icons, so that the program appears in the desktop's menu. The "uninstall"
# target removes exactly what the last install put in place.
# Package.cmake, included at the end, packs the same install into a Debian package.
#
# Run as a script (cmake -DCALVENTIDE_INSTALL_STEP=... -P Install.cmake) this file also carries
# out the two steps that run at install and uninstall time; they are at the top so that the
# script returns before the configure-time part below.

# The install record, install_record.txt in the build folder, completes CMake's
# install_manifest.txt, which lists the installed files without the DESTDIR they went under.
# Its first line is "DESTDIR=" followed by the DESTDIR of the last install (empty for none);
# each further line is a folder that an install created, DESTDIR included.

# Writes the install record for the coming install into CALVENTIDE_INSTALL_RECORD, so that
# the uninstall can find the files under the same DESTDIR and take away the folders made for
# them, and no others, once they are empty. CALVENTIDE_INSTALL_DIRS holds the install
# destinations; relative ones are resolved against the prefix of this install, which
# `cmake --install --prefix` may have changed.
function(calventide_record_install)
  set(destdir "$ENV{DESTDIR}")
  set(created "")
  # Folders that an earlier install under the same DESTDIR created, and that are still
  # there, stay on the record.
  if(EXISTS "${CALVENTIDE_INSTALL_RECORD}")
    file(STRINGS "${CALVENTIDE_INSTALL_RECORD}" earlier)
    list(POP_FRONT earlier earlier_destdir)
    if(earlier_destdir STREQUAL "DESTDIR=${destdir}")
      foreach(dir IN LISTS earlier)
        if(IS_DIRECTORY "${dir}")
          list(APPEND created "${dir}")
        endif()
      endforeach()
    endif()
  endif()
  foreach(dir IN LISTS CALVENTIDE_INSTALL_DIRS)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    set(dir "${destdir}${dir}")
    cmake_path(NORMAL_PATH dir)
    string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
    # Every missing folder from the destination up to the first one that exists is new.
    while(NOT EXISTS "${dir}")
      list(APPEND created "${dir}")
      cmake_path(GET dir PARENT_PATH parent)
      if(parent STREQUAL dir)
        break()
      endif()
      set(dir "${parent}")
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES created)
  list(PREPEND created "DESTDIR=${destdir}")
  list(JOIN created "\n" text)
  file(WRITE "${CALVENTIDE_INSTALL_RECORD}" "${text}\n")
endfunction()

# Removes every file in CALVENTIDE_BINARY_DIR's install_manifest.txt, under the DESTDIR of the
# install, then each folder on the install record that is now empty, the deepest first. Files
# and folders that are already gone are reported and skipped, so running it twice is harmless.
function(calventide_uninstall)
  set(manifest "${CALVENTIDE_BINARY_DIR}/install_manifest.txt")
  set(record "${CALVENTIDE_BINARY_DIR}/install_record.txt")
  if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "uninstall: there is no ${manifest}, so nothing has been installed "
      "from this build folder (cmake --install writes it)")
  endif()
  set(destdir "$ENV{DESTDIR}")
  set(dirs "")
  if(EXISTS "${record}")
    file(STRINGS "${record}" dirs)
    list(POP_FRONT dirs recorded)
    if(NOT recorded MATCHES "^DESTDIR=(.*)$")
      message(FATAL_ERROR "uninstall: ${record} does not start with a DESTDIR= line; "
        "remove it to uninstall the files of the manifest without it")
    endif()
    set(recorded_destdir "${CMAKE_MATCH_1}")
    # The files went under the recorded DESTDIR; one given now that differs would name
    # other files of the same names, such as a real install, and is refused.
    if(DEFINED ENV{DESTDIR} AND NOT destdir STREQUAL recorded_destdir)
      message(FATAL_ERROR "uninstall: the last install went into DESTDIR=\"${recorded_destdir}\", "
        "not \"${destdir}\"; run the uninstall without DESTDIR or with that one")
    endif()
    set(destdir "${recorded_destdir}")
  endif()
  file(STRINGS "${manifest}" files)
  set(failed "")
  list(TRANSFORM files PREPEND "${destdir}")
  foreach(path IN LISTS files)
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
        message(STATUS "Not removing folder named as a file: ${path}")
        list(APPEND failed "${path}")
        continue()
      endif()
      file(REMOVE "${path}")
      if(IS_SYMLINK "${path}" OR EXISTS "${path}")
        list(APPEND failed "${path}")
      else()
        message(STATUS "Removed: ${path}")
      endif()
    else()
      message(STATUS "Already gone: ${path}")
    endif()
  endforeach()

  if(dirs)
    # In descending order every folder comes before the folders that contain it.
    list(SORT dirs ORDER DESCENDING)
    set(kept "")
    foreach(dir IN LISTS dirs)
      if(NOT IS_DIRECTORY "${dir}" OR IS_SYMLINK "${dir}")
        continue()
      endif()
      # rmdir removes only an empty folder, and does so in one step.
      execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE status
        OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        message(STATUS "Removed folder: ${dir}")
      else()
        message(STATUS "Kept folder that is not empty: ${dir}")
        list(APPEND kept "${dir}")
      endif()
    endforeach()
    list(PREPEND kept "DESTDIR=${destdir}")
    list(JOIN kept "\n" text)
    file(WRITE "${record}" "${text}\n")
  endif()

  if(failed)
    list(JOIN failed "\n  " text)
    message(FATAL_ERROR "uninstall: could not remove:\n  ${text}")
  endif()
endfunction()

if(DEFINED CALVENTIDE_INSTALL_STEP)
  if(CALVENTIDE_INSTALL_STEP STREQUAL "record")
    calventide_record_install()
  elseif(CALVENTIDE_INSTALL_STEP STREQUAL "uninstall")
    calventide_uninstall()
  else()
    message(FATAL_ERROR "Install.cmake: unknown step \"${CALVENTIDE_INSTALL_STEP}\"")
  endif()
  return()
endif()

# ---- Configure time -------------------------------------------------------------------------

include(GNUInstallDirs)

set(CALVENTIDE_BOOT_ROOT "/boot" CACHE PATH
  "Root of the boot volume that receives apps/Calventide.BeOS and beos/bin/shutdown")
if(NOT IS_ABSOLUTE "${CALVENTIDE_BOOT_ROOT}")
  message(FATAL_ERROR "CALVENTIDE_BOOT_ROOT must be an absolute path, not \"${CALVENTIDE_BOOT_ROOT}\"")
endif()
if(NOT CALVENTIDE_BOOT_ROOT STREQUAL "/boot")
  message(WARNING "CALVENTIDE_BOOT_ROOT is ${CALVENTIDE_BOOT_ROOT}: the program still runs "
    "/boot/beos/bin/shutdown and reads its icon from /boot/apps/Calventide.BeOS, so an "
    "installation there suits packaging and tests, not use in place.")
endif()

set(calventide_apps_dir "${CALVENTIDE_BOOT_ROOT}/apps")
set(calventide_boot_bin_dir "${CALVENTIDE_BOOT_ROOT}/beos/bin")
set(calventide_applications_dir "${CMAKE_INSTALL_DATADIR}/applications")
set(calventide_icon_sizes 16 32 48 64)

# The tool that turns the program's colour-mapped icons into the icon theme's PNGs.
add_executable(icon2png ${PROJECT_SOURCE_DIR}/desktop/icon2png.cpp)
target_link_libraries(icon2png PRIVATE be png_writer)

set(calventide_menu_icons "")
set(calventide_icon_dirs "")
if(TARGET calventide_art)
  # The menu icons are made from the same two icons that the executable carries: the mini
  # icon for 16 pixels, the large one for 32 and, scaled up, for the larger sizes.
  set(art_dir ${CMAKE_BINARY_DIR}/resources)
  foreach(size IN LISTS calventide_icon_sizes)
    if(size EQUAL 16)
      set(source ${art_dir}/icon16.cmap8)
    else()
      set(source ${art_dir}/icon32.cmap8)
    endif()
    set(theme_dir icons/hicolor/${size}x${size}/apps)
    set(png ${CMAKE_BINARY_DIR}/desktop/${theme_dir}/calventide-beos.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/desktop/${theme_dir}
      COMMAND icon2png ${source} ${size} ${png}
      DEPENDS icon2png calventide_art ${source}
      COMMENT "Making the ${size}x${size} menu icon"
      VERBATIM)
    list(APPEND calventide_menu_icons ${png})
    list(APPEND calventide_icon_dirs ${CMAKE_INSTALL_DATADIR}/${theme_dir})
  endforeach()
  add_custom_target(calventide_menu_icons ALL DEPENDS ${calventide_menu_icons})
else()
  message(STATUS "No calventide_art target: the desktop menu icons are not built or installed")
endif()

configure_file(${PROJECT_SOURCE_DIR}/desktop/calventide-beos.desktop.in
  ${CMAKE_BINARY_DIR}/desktop/calventide-beos.desktop @ONLY)

# Before any file is copied: record the DESTDIR and the destination folders that do not
# exist yet.
set(calventide_install_dirs ${calventide_apps_dir} ${calventide_boot_bin_dir}
  ${CMAKE_INSTALL_BINDIR} ${calventide_applications_dir} ${calventide_icon_dirs})
install(CODE "
set(CALVENTIDE_INSTALL_STEP record)
set(CALVENTIDE_INSTALL_DIRS \"${calventide_install_dirs}\")
set(CALVENTIDE_INSTALL_RECORD \"${CMAKE_BINARY_DIR}/install_record.txt\")
include(\"${CMAKE_CURRENT_LIST_FILE}\")
unset(CALVENTIDE_INSTALL_STEP)
unset(CALVENTIDE_INSTALL_DIRS)
unset(CALVENTIDE_INSTALL_RECORD)
")

# The executable carries its resources inside it, so it is copied as it is: PROGRAMS, unlike
# TARGETS, never strips or rewrites it.
install(PROGRAMS $<TARGET_FILE:Calventide.BeOS> DESTINATION ${calventide_apps_dir})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/commands/shutdown DESTINATION ${calventide_boot_bin_dir})
install(PROGRAMS
  ${PROJECT_SOURCE_DIR}/commands/LockWorkstation
  ${PROJECT_SOURCE_DIR}/commands/apmctl
  ${PROJECT_SOURCE_DIR}/commands/screen_blanker
  DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/desktop/calventide-beos.desktop
  DESTINATION ${calventide_applications_dir})
foreach(png dir IN ZIP_LISTS calventide_menu_icons calventide_icon_dirs)
  install(FILES ${png} DESTINATION ${dir})
endforeach()

if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DCALVENTIDE_INSTALL_STEP=uninstall
      -DCALVENTIDE_BINARY_DIR=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Removing what cmake --install put in place"
    VERBATIM)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
