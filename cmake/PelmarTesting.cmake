# pelmar_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [KEYRING] [TIMEOUT <s>]
#                 [OWN_EXECUTABLE])
# One Qt Test class, registered with ctest as <name>. Every test gets its own XDG folders under the build tree so
# that no test reads or writes the developer's real settings or caches, and widget tests run offscreen; the
# executable sets that up itself (tests/support/standalone_env.cpp), so it runs the same from ctest or by hand.
# KEYRING marks a test that needs the Secret Service (make test runs ctest inside a keyring session).
#
# The tests of one folder share one executable, <folder>_tests (tests/support/test_registry.h): linking every
# test against the whole stack on its own was most of a fresh build. <name> is then an object library (so
# target_compile_definitions, add_dependencies and friends on it work as before) and ctest runs
# `<folder>_tests <name>`, one process per test as before; `<folder>_tests` alone runs each of its tests in turn.
# A test keeps an executable of its own (<name>) when it defines main itself, reaches pybind11 (Python's headers
# must come before Qt's, which the shared main's header would break), or says OWN_EXECUTABLE.
#
# Unity batches: the tests of a folder whose libraries give them the same definitions and options, and that set
# nothing else of their own, are compiled PELMAR_TEST_UNITY_BATCH at a time in one translation unit (most of a test's compile is parsing the
# same Qt and project headers). A target of the batch's own compiles it; each test keeps its target with an
# empty unit, and still registers under its own name (its main source's name). A test whose
# file-local helpers share a name with another test's keeps them in a namespace named after itself (a clash
# shows as "redefinition of" or "is ambiguous" in a .../Unity/unity_N_cxx.cxx unit).
# -DPELMAR_UNITY=OFF (PelmarUnity.cmake) compiles every test on its own.
include(PelmarSources)
include(PelmarUnity)
set(PELMAR_TEST_UNITY_BATCH 12 CACHE STRING "Tests per unity translation unit")

function(pelmar_add_test name)
  cmake_parse_arguments(T "KEYRING;OWN_EXECUTABLE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  set(main_sources "")
  if(NOT T_OWN_EXECUTABLE AND NOT T_LIBS MATCHES "pybind11")
    _pelmar_registered_main_sources(main_sources ${T_SOURCES})
  endif()
  if(main_sources)
    _pelmar_folder_test_executable(executable)
    # A helper that another test of this executable already compiles (or runs moc on) is linked from there once.
    get_target_property(shared_sources ${executable} PELMAR_SHARED_SOURCES)
    set(own_sources "")
    foreach(source IN LISTS T_SOURCES)
      get_filename_component(path "${source}" ABSOLUTE)
      if(NOT path IN_LIST shared_sources OR path IN_LIST main_sources)
        list(APPEND own_sources "${source}")
        set_property(TARGET ${executable} APPEND PROPERTY PELMAR_SHARED_SOURCES "${path}")
      endif()
    endforeach()
    add_library(${name} OBJECT ${own_sources})
    target_link_libraries(${name} PUBLIC Qt6::Test pelmar_test_support ${T_LIBS})
    target_compile_definitions(${name} PRIVATE PELMAR_TEST_NAME="${name}")
    set_source_files_properties(${main_sources} TARGET_DIRECTORY ${name}
      PROPERTIES COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/tests/support/registered_main.h")
    target_link_libraries(${executable} PRIVATE ${name})
    add_test(NAME ${name} COMMAND ${executable} ${name})
    _pelmar_offer_for_unity(${executable} ${name} "${main_sources}" "${own_sources}" "${T_LIBS}")
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test pelmar_test_support pelmar_test_environment ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
  endif()
  _pelmar_test_build_dir_here(${name})
  # Tests that reach pybind11 need Python's headers before Qt's, which a forced include would break. The moc
  # collection unit of a test is empty (each test includes its own .moc) and needs no header at all.
  if(NOT T_LIBS MATCHES "pybind11")
    pelmar_use_pch(${name} TEST)
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp"
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # A developer's exported QT_QPA_PLATFORM must not put ctest's windows on their screen. Qt's own per-function
  # watchdog (5 min) gets ctest's limit, so a slow build (the sanitizer's) is judged by one.
  math(EXPR function_timeout_ms "${T_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${function_timeout_ms}"
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}")
  if(T_KEYRING)
    set_property(TEST ${name} APPEND PROPERTY LABELS keyring)
  endif()
endfunction()

# Qt Test's main records the build folder (QT_TESTCASE_BUILDDIR, where QFINDTESTDATA looks first) as an absolute
# path, so every test's compile would differ between two clones and miss the compiler cache in all but the first.
# ctest starts each test in its build folder, so "." names the same folder there.
function(_pelmar_test_build_dir_here target)
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ".")
endfunction()

# The sources among `sources` that end in one of Qt's test mains; empty when any source defines main itself.
function(_pelmar_registered_main_sources out)
  set(candidates ${ARGN})
  list(FILTER candidates INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  pelmar_absolute_paths(sources "${CMAKE_CURRENT_SOURCE_DIR}" ${candidates})
  pelmar_files_matching(own_main "int main\\(|PELMAR_[A-Z_]*MAIN\\(" ${sources})
  if(own_main)
    set(${out} "" PARENT_SCOPE)
  else()
    pelmar_files_matching(found "^QTEST_(MAIN|GUILESS_MAIN|APPLESS_MAIN)\\(" ${sources})
    set(${out} "${found}" PARENT_SCOPE)
  endif()
endfunction()

# Notes a registered test as one that may join a unity batch of its executable: it has one main source named
# after the test, and its libraries are named plainly.
function(_pelmar_offer_for_unity executable name main_sources own_sources libs)
  list(LENGTH main_sources mains)
  get_filename_component(stem "${main_sources}" NAME_WE)
  if(NOT PELMAR_UNITY OR NOT mains EQUAL 1 OR NOT stem STREQUAL name OR libs MATCHES "\\$<")
    return()
  endif()
  pelmar_absolute_paths(paths "${CMAKE_CURRENT_SOURCE_DIR}" ${own_sources})
  set_target_properties(${name} PROPERTIES PELMAR_UNITY_SOURCES "${paths}" PELMAR_UNITY_MAIN "${main_sources}")
  set_property(TARGET ${executable} APPEND PROPERTY PELMAR_UNITY_CANDIDATES ${name})
endfunction()

# The definitions and options a target's sources get from the libraries it links, all the way down (Qt's
# QT_<MODULE>_LIB among them, which choose the application class QTEST_MAIN makes), sorted: two tests with the
# same compile alike whatever libraries they name.
function(_pelmar_usage_requirements out target)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  set(found "")
  while(pending)
    list(POP_FRONT pending item)
    # A library linked only (a static library's private dependency) gives its users no definitions.
    if(item MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${item}" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    foreach(property IN ITEMS INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(values "${item}" ${property})
      if(values)
        list(APPEND found ${values})
      endif()
    endforeach()
    get_target_property(linked "${item}" INTERFACE_LINK_LIBRARIES)
    if(linked)
      list(APPEND pending ${linked})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Run at the end of a test folder (after its CMakeLists.txt has set what it sets on each test): batches the
# offered tests whose libraries give them the same definitions and options, and that have no definitions,
# options or include folders of their own. A batch links every library its members name.
function(_pelmar_unite_tests executable)
  get_target_property(candidates ${executable} PELMAR_UNITY_CANDIDATES)
  # What the folder sets for all its targets; a test with more than that stays apart.
  get_directory_property(folder_options COMPILE_OPTIONS)
  set(keys "")
  foreach(name IN LISTS candidates)
    get_target_property(definitions ${name} COMPILE_DEFINITIONS)
    get_target_property(options ${name} COMPILE_OPTIONS)
    get_target_property(includes ${name} INCLUDE_DIRECTORIES)
    get_target_property(dependencies ${name} MANUALLY_ADDED_DEPENDENCIES)
    if(NOT definitions STREQUAL "PELMAR_TEST_NAME=\"${name}\"" OR NOT "${options}" STREQUAL "${folder_options}"
       OR includes OR dependencies)
      continue()
    endif()
    _pelmar_usage_requirements(requirements ${name})
    string(MD5 key "${requirements}")
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(group_${key} "")
    endif()
    list(APPEND group_${key} ${name})
  endforeach()
  foreach(key IN LISTS keys)
    set(batch "")
    foreach(name IN LISTS group_${key})
      list(APPEND batch ${name})
      list(LENGTH batch size)
      if(size EQUAL PELMAR_TEST_UNITY_BATCH)
        _pelmar_unite_batch(${executable} ${batch})
        set(batch "")
      endif()
    endforeach()
    _pelmar_unite_batch(${executable} ${batch})
  endforeach()
endfunction()

# A batch is compiled by a target of its own, named after its members (so a build folder that saw another
# batch there runs moc over this one afresh); each member keeps its target with an empty unit.
function(_pelmar_unite_batch executable)
  list(LENGTH ARGN size)
  if(size LESS 2)  # a batch of one stays as it is
    return()
  endif()
  set(libs "")
  foreach(name IN LISTS ARGN)
    get_target_property(own_libs ${name} LINK_LIBRARIES)
    list(APPEND libs ${own_libs})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  string(MD5 hash "${ARGN}")
  string(SUBSTRING "${hash}" 0 8 hash)
  set(batch ${executable}_batch_${hash})
  set(sources "")
  foreach(name IN LISTS ARGN)
    get_target_property(own ${name} PELMAR_UNITY_SOURCES)
    get_target_property(main ${name} PELMAR_UNITY_MAIN)
    list(APPEND sources ${own})
    # The forced include moves to the whole unit: a source with options of its own would be left out of it.
    set_property(SOURCE ${main} TARGET_DIRECTORY ${name} PROPERTY COMPILE_OPTIONS)
    set_target_properties(${name} PROPERTIES SOURCES "${CMAKE_SOURCE_DIR}/tests/support/united_test.cpp"
      COMPILE_DEFINITIONS "" AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endforeach()
  # Without PELMAR_TEST_NAME each main registers under its own file's name (registered_main.h).
  add_library(${batch} OBJECT ${sources})
  target_link_libraries(${batch} PUBLIC ${libs})
  _pelmar_test_build_dir_here(${batch})
  # The unit includes the registering header ahead of its first test (once: the header is #pragma once); not as a
  # forced include of the target, which would also make the batch's near-empty moc unit parse all of QtTest.
  set_target_properties(${batch} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0
    UNITY_BUILD_CODE_BEFORE_INCLUDE "#include \"tests/support/registered_main.h\"")
  target_link_libraries(${executable} PRIVATE ${batch})
endfunction()

# The executable the tests of the calling folder share, made on first use.
function(_pelmar_folder_test_executable out)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(executable ${folder}_tests)
  if(NOT TARGET ${executable})
    add_executable(${executable} ${CMAKE_SOURCE_DIR}/tests/support/registered_main.cpp)
    target_link_libraries(${executable} PRIVATE pelmar_test_support pelmar_test_environment)
    _pelmar_test_build_dir_here(${executable})
    set_target_properties(${executable} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF PELMAR_SHARED_SOURCES ""
      PELMAR_UNITY_CANDIDATES "")
    # A deferred call reads its arguments when it runs, so the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _pelmar_unite_tests ${executable})")
  endif()
  set(${out} ${executable} PARENT_SCOPE)
endfunction()
