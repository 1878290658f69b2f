# Unity builds: a library's sources are compiled a batch at a time (one translation unit that includes several
# .cpp files), so the Qt and standard headers they share are parsed once per batch instead of once per file.
# Header parsing is most of a compile here (85% of one test unit's time), so this is where a cold build's CPU
# goes down; an incremental build recompiles the whole batch of a changed file.
#   pelmar_unity_subsystems(DIRS <dirs...>)
#       every static library and program in those folders with two or more C++ sources. Sources that include
#       Python's or GLib's headers always stay apart (those must come before Qt's).
# A new clash (two files of one batch defining the same file-local name) shows as "redefinition of" in a
# .../Unity/unity_N_cxx.cxx unit: share the helper in a header when it is the same, or give each its own name
# (a test keeps its helpers in a namespace of its own).
# -DPELMAR_UNITY=OFF compiles every file on its own (for a quick edit-compile loop on one file).
option(PELMAR_UNITY "Compile each library's sources in batches (unity build)" ON)
set(PELMAR_UNITY_BATCH 16 CACHE STRING "Sources per unity translation unit")

include(PelmarSources)
include(PelmarPrecompiledHeaders)

function(pelmar_unity_subsystems)
  cmake_parse_arguments(U "" "" "DIRS" ${ARGN})
  if(NOT PELMAR_UNITY)
    return()
  endif()
  pelmar_compiled_targets(targets ${U_DIRS})
  foreach(target IN LISTS targets)
    pelmar_target_source_paths(sources ${target})
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS 2)
      continue()
    endif()
    # Batches of even size: 17 sources make two units of 9, not one of 16 and one of 1.
    math(EXPR units "(${count} + ${PELMAR_UNITY_BATCH} - 1) / ${PELMAR_UNITY_BATCH}")
    math(EXPR size "(${count} + ${units} - 1) / ${units}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
    pelmar_qt_last_sources(apart ${target})
    if(apart)
      set_source_files_properties(${apart} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
