# SPDX-License-Identifier: MIT
# Run as a script (cmake -P) once the platform's modules are linked: lists every C++ symbol
# they need and leave undefined, which the executable that loads them must define and export.
#   -DNM=nm -DLIST=FILE -DOPTIONS=FILE -DMODULES="A;B" -P ModuleSymbols.cmake
# LIST is a dynamic list for the linker; OPTIONS is a response file for the compiler driver
# (gcc and clang both read one named with @), one linker option a line through -Wl, that
# keeps each symbol in the executable and exports the ones listed.
set(names)
foreach(module ${MODULES})
  execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${module}
    OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${module}")
  endif()
  # Strong references alone, and no versioned one (a shared library of the system has
  # it): the weak ones (the C++ runtime's own) may stay unresolved.
  string(REGEX MATCHALL "(^|\n)_Z[^ \n@]* U" found "${output}")
  foreach(name ${found})
    string(REGEX REPLACE " U$" "" name "${name}")
    string(STRIP "${name}" name)
    list(APPEND names ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(list "{\n")
set(options "")
foreach(name ${names})
  string(APPEND list "  ${name};\n")
  string(APPEND options "-Wl,--undefined=${name}\n")
endforeach()
string(APPEND list "};\n")
# Quoted: the driver splits the lines of a response file at spaces, and a build folder may
# have one in its path.
string(APPEND options "\"-Wl,--dynamic-list=${LIST}\"\n")
file(WRITE ${LIST} "${list}")
file(WRITE ${OPTIONS} "${options}")
