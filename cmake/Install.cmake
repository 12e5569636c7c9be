# SPDX-License-Identifier: MIT
# Installation with `cmake --install`, every file under the prefix: the program in bindir;
# the platform's modules and the old platform's boot volume in
# ${CALVENTIDE_MODULE_INSTALL_DIR} (the volume's apps/Calventide.BeOS names the program, its
# beos/bin holds shutdown and the other commands, where the program looks for them); a
# desktop entry, the icon theme's icons and an AppStream file, so that the program appears in
# the desktop's menu and software centres; the manual pages, the licence and the changelog.
# The "uninstall" target removes exactly what the last install put in place.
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

# The boot volume (platform/storage/BootVolume.h) sits beside the platform's modules.
set(calventide_boot_dir ${CALVENTIDE_MODULE_INSTALL_DIR}/boot)
set(calventide_apps_dir ${calventide_boot_dir}/apps)
set(calventide_boot_bin_dir ${calventide_boot_dir}/beos/bin)
set(calventide_applications_dir ${CMAKE_INSTALL_DATADIR}/applications)
set(calventide_metainfo_dir ${CMAKE_INSTALL_DATADIR}/metainfo)
set(calventide_man_dir ${CMAKE_INSTALL_MANDIR}/man1)
set(calventide_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/calventide-beos)
set(CALVENTIDE_FULL_BOOT_DIR ${CMAKE_INSTALL_PREFIX}/${calventide_boot_dir})
set(CALVENTIDE_APPSTREAM_ID page.calventide.shut_down_beos)

# The release's date: SOURCE_DATE_EPOCH where the build is given one, else the time of the
# last commit, so that two builds of the same sources make the same files.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(CALVENTIDE_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE CALVENTIDE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR NOT CALVENTIDE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(CALVENTIDE_SOURCE_DATE_EPOCH 1798761600)
  endif()
endif()
if(NOT CALVENTIDE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not \"${CALVENTIDE_SOURCE_DATE_EPOCH}\"")
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${CALVENTIDE_SOURCE_DATE_EPOCH})
string(TIMESTAMP CALVENTIDE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP CALVENTIDE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(saved_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
else()
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()

# The maintainer named in the package, its changelog and copyright: DEBFULLNAME and DEBEMAIL
# where they are set (as Debian's tools read them), else the project's developers.
set(CALVENTIDE_MAINTAINER_NAME "The Calventide.BeOS developers")
set(CALVENTIDE_MAINTAINER_EMAIL "calventide-beos@users.noreply.example.org")
if(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
  set(CALVENTIDE_MAINTAINER_NAME "$ENV{DEBFULLNAME}")
endif()
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  # DEBEMAIL may carry the name too, as "Name <address>".
  if("$ENV{DEBEMAIL}" MATCHES "^(.*[^ ]) *<([^>]+)>$")
    set(CALVENTIDE_MAINTAINER_NAME "${CMAKE_MATCH_1}")
    set(CALVENTIDE_MAINTAINER_EMAIL "${CMAKE_MATCH_2}")
  else()
    set(CALVENTIDE_MAINTAINER_EMAIL "$ENV{DEBEMAIL}")
  endif()
endif()
set(CALVENTIDE_MAINTAINER "${CALVENTIDE_MAINTAINER_NAME} <${CALVENTIDE_MAINTAINER_EMAIL}>")

# The tool that turns the program's colour-mapped icons into the icon theme's PNGs.
add_executable(icon2png ${PROJECT_SOURCE_DIR}/desktop/icon2png.cpp)
target_link_libraries(icon2png PRIVATE be png_writer)

set(calventide_menu_icons "")
set(calventide_icon_dirs "")
# Each size is a whole-number enlargement of one of the two icons the executable carries,
# so that the pixel art stays crisp: size=source icon.
set(calventide_icon_sizes 16=16 32=32 48=16 64=32 128=32 256=32)
if(TARGET calventide_art)
  set(art_dir ${CMAKE_BINARY_DIR}/resources)
  foreach(entry IN LISTS calventide_icon_sizes)
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 size)
    list(GET entry 1 from)
    set(source ${art_dir}/icon${from}.cmap8)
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

set(desktop_out ${CMAKE_BINARY_DIR}/desktop)
configure_file(${PROJECT_SOURCE_DIR}/desktop/calventide-beos.desktop.in
  ${desktop_out}/calventide-beos.desktop @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/desktop/calventide-beos.metainfo.xml.in
  ${desktop_out}/${CALVENTIDE_APPSTREAM_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/desktop/debian/copyright.in ${desktop_out}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/desktop/debian/changelog.in ${desktop_out}/changelog @ONLY)

# The manual pages and the changelog are installed compressed, as distributions ship them;
# gzip -n leaves out the name and time, so that two builds make the same bytes.
find_program(CALVENTIDE_GZIP gzip REQUIRED)
set(calventide_man_pages "")
foreach(page
    ${PROJECT_SOURCE_DIR}/desktop/Calventide.BeOS.1.in
    ${PROJECT_SOURCE_DIR}/commands/LockWorkstation.1.in
    ${PROJECT_SOURCE_DIR}/commands/apmctl.1.in
    ${PROJECT_SOURCE_DIR}/commands/screen_blanker.1.in)
  get_filename_component(name ${page} NAME_WLE)
  configure_file(${page} ${desktop_out}/man/${name} @ONLY)
  list(APPEND calventide_man_pages ${desktop_out}/man/${name}.gz)
endforeach()
set(calventide_compressed ${calventide_man_pages} ${desktop_out}/changelog.gz)
set(calventide_compress_commands "")
foreach(gz IN LISTS calventide_compressed)
  string(REGEX REPLACE "\\.gz$" "" plain ${gz})
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CALVENTIDE_GZIP} -9 -n -c ${plain} > ${gz}
    DEPENDS ${plain}
    COMMENT "Compressing ${plain}")
endforeach()
add_custom_target(calventide_compressed_docs ALL DEPENDS ${calventide_compressed})

# The platform's modules, every one that calventide_add_module made.
get_property(calventide_modules GLOBAL PROPERTY CALVENTIDE_MODULES)

# Before any file is copied: record the DESTDIR and the destination folders that do not
# exist yet.
set(calventide_install_dirs ${CMAKE_INSTALL_BINDIR} ${calventide_apps_dir}
  ${calventide_boot_bin_dir} ${calventide_applications_dir} ${calventide_metainfo_dir}
  ${calventide_man_dir} ${calventide_doc_dir} ${calventide_icon_dirs})
install(CODE "
set(CALVENTIDE_INSTALL_STEP record)
set(CALVENTIDE_INSTALL_DIRS \"${calventide_install_dirs}\")
set(CALVENTIDE_INSTALL_RECORD \"${CMAKE_BINARY_DIR}/install_record.txt\")
include(\"${CMAKE_CURRENT_LIST_FILE}\")
unset(CALVENTIDE_INSTALL_STEP)
unset(CALVENTIDE_INSTALL_DIRS)
unset(CALVENTIDE_INSTALL_RECORD)
")

# The executable carries its resources in an ELF section that stripping keeps, so
# `cmake --install --strip` (and CPack) may strip it.
install(TARGETS Calventide.BeOS RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(calventide_modules)
  install(TARGETS ${calventide_modules} LIBRARY DESTINATION ${CALVENTIDE_MODULE_INSTALL_DIR})
endif()
# A stripped install also drops the compilers' names (.comment) from the program and the
# modules, as Debian's dh_strip does.
if(CMAKE_OBJCOPY)
  set(calventide_stripped "${CMAKE_INSTALL_BINDIR}/Calventide.BeOS")
  foreach(module IN LISTS calventide_modules)
    list(APPEND calventide_stripped
      "${CALVENTIDE_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:${module}>")
  endforeach()
  install(CODE "
if(CMAKE_INSTALL_DO_STRIP)
  foreach(file ${calventide_stripped})
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()
")
endif()
# /boot/apps/Calventide.BeOS is the program itself, through a relative link that holds in
# any prefix and under any DESTDIR.
file(RELATIVE_PATH calventide_program_link
  /${calventide_apps_dir} /${CMAKE_INSTALL_BINDIR}/Calventide.BeOS)
file(MAKE_DIRECTORY ${desktop_out}/links)
file(CREATE_LINK ${calventide_program_link} ${desktop_out}/links/Calventide.BeOS SYMBOLIC)
install(FILES ${desktop_out}/links/Calventide.BeOS DESTINATION ${calventide_apps_dir})
install(PROGRAMS
  ${PROJECT_SOURCE_DIR}/commands/shutdown
  ${PROJECT_SOURCE_DIR}/commands/LockWorkstation
  ${PROJECT_SOURCE_DIR}/commands/apmctl
  ${PROJECT_SOURCE_DIR}/commands/screen_blanker
  DESTINATION ${calventide_boot_bin_dir})
# The desktop entry's Exec is the program's full path in the prefix of this install, which
# `cmake --install --prefix` and CPack may set anew: it is written at install time.
install(CODE "
file(READ \"${desktop_out}/calventide-beos.desktop\" entry)
string(REPLACE \"Exec=${CMAKE_INSTALL_FULL_BINDIR}/\"
  \"Exec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\" entry \"\${entry}\")
file(WRITE \"${desktop_out}/installed/calventide-beos.desktop\" \"\${entry}\")
")
install(FILES ${desktop_out}/installed/calventide-beos.desktop
  DESTINATION ${calventide_applications_dir})
install(FILES ${desktop_out}/${CALVENTIDE_APPSTREAM_ID}.metainfo.xml
  DESTINATION ${calventide_metainfo_dir})
foreach(png dir IN ZIP_LISTS calventide_menu_icons calventide_icon_dirs)
  install(FILES ${png} DESTINATION ${dir})
endforeach()
install(FILES ${calventide_man_pages} DESTINATION ${calventide_man_dir})
install(FILES ${desktop_out}/copyright ${desktop_out}/changelog.gz
  DESTINATION ${calventide_doc_dir})

if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DCALVENTIDE_INSTALL_STEP=uninstall
      -DCALVENTIDE_BINARY_DIR=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Removing what cmake --install put in place"
    VERBATIM)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
