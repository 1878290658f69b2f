# pelmar_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [KEYRING])
# One Qt Test executable, registered with ctest. Every test gets its own XDG folders under the build tree so
# that no test reads or writes the developer's real settings or caches, and widget tests run offscreen; the
# executable sets that up itself (tests/support/standalone_env.cpp), so it runs the same from ctest or by hand.
# KEYRING marks a test that needs the Secret Service (make test runs ctest inside a keyring session).
function(pelmar_add_test name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test pelmar_test_support pelmar_test_environment ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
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
