# Precompiled headers: Qt's and the standard library's headers are parsed once into pelmar_pch (reused by every
# library of ours with a few sources) and pelmar_test_pch (reused by every test), instead of once per translation
# unit.
#   pelmar_use_pch(<target> [TEST]) reuse the shared header (the tests' one with TEST) (skips sources that include pybind11 themselves; a
#                                  target that reaches it through its own headers, as the inspector tests do,
#                                  stays without: pelmar_add_test leaves out every test that links pybind11)
#   pelmar_own_pch(<target>)       a header of its own, for a target whose flags differ from the shared one's
#   pelmar_precompile_subsystems() every library and program target in the subsystem folders
# A target whose flags turn out to differ is still built correctly: the compiler warns (-Winvalid-pch) and reads
# the headers as text.
# Off by default: measured with the compiler cache off, a translation unit of ours took the same CPU time with
# the shared header as without (55 s against 53 s over six units of four subsystems), since the header holds Qt
# Core only and our own headers dominate; the header itself costs two units more per build.
# Included by the top CMakeLists.txt and by PelmarUnity.cmake: the shared header targets are made once.
include_guard(GLOBAL)

option(PELMAR_PCH "Precompile Qt and standard headers" OFF)
set(PELMAR_PCH_HEADER "${CMAKE_SOURCE_DIR}/cmake/pch/pelmar_pch.h")

if(PELMAR_PCH)
  foreach(pch IN ITEMS pelmar_pch pelmar_test_pch)
    add_library(${pch} OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/pch_anchor.cpp")
    # Core only: every macro defined when the header is compiled must be defined in each user as well, and
    # QT_GUI_LIB / QT_WIDGETS_LIB are not in all of them.
    target_link_libraries(${pch} PRIVATE Qt6::Core)
    target_precompile_headers(${pch} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/pch/${pch}.h>")
    set_target_properties(${pch} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endforeach()
endif()

include(PelmarSources)

# Python's and GLib's headers must come before Qt's (Qt defines "slots" and "signals" as macros, which they use
# as names), so a source that includes them itself never gets the forced include (nor shares a unity source
# with Qt code: PelmarUnity.cmake).
function(pelmar_qt_last_sources out target)
  pelmar_target_source_paths(sources ${target})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx|h)$")
  pelmar_files_matching(found "#include <(pybind11/|Python\\.h|libsecret/|glib|gio/)" ${sources})
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(_pelmar_pch_skip_pybind target)
  pelmar_qt_last_sources(sources ${target})
  # TARGET_DIRECTORY: the absolute paths are set in the target's folder, not the one this is called from.
  if(sources)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

function(pelmar_use_pch target)
  cmake_parse_arguments(P "TEST" "" "" ${ARGN})
  if(NOT PELMAR_PCH)
    return()
  endif()
  _pelmar_pch_skip_pybind(${target})
  if(P_TEST)
    target_precompile_headers(${target} REUSE_FROM pelmar_test_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM pelmar_pch)
  endif()
endfunction()

function(pelmar_own_pch target)
  if(NOT PELMAR_PCH)
    return()
  endif()
  _pelmar_pch_skip_pybind(${target})
  target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PELMAR_PCH_HEADER}>")
endfunction()

# Every static library and program in `dirs` with at least three C++ sources; a precompiled header costs about
# two translation units, so smaller targets compile faster without one. `OWN` names targets whose flags differ
# from the shared header's, `SKIP` those that never see Qt.
function(pelmar_precompile_subsystems)
  cmake_parse_arguments(P "" "" "DIRS;OWN;SKIP" ${ARGN})
  pelmar_compiled_targets(targets ${P_DIRS})
  foreach(target IN LISTS targets)
    if(target IN_LIST P_SKIP)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS 3)
      continue()
    endif()
    if(target IN_LIST P_OWN)
      pelmar_own_pch(${target})
    else()
      pelmar_use_pch(${target})
    endif()
  endforeach()
endfunction()
