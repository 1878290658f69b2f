# pelmar_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [KEYRING])
# One Qt Test executable, registered with ctest. Every test gets its own XDG folders under the build tree so
# that no test reads or writes the developer's real settings or caches; widget tests run offscreen.
# KEYRING marks a test that needs the Secret Service (make test runs ctest inside a keyring session).
function(pelmar_add_test name)
  cmake_parse_arguments(T "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test pelmar_test_support ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(home "${CMAKE_BINARY_DIR}/test-xdg/${name}")
  set(env
    "QT_QPA_PLATFORM=offscreen"
    "HOME=${home}/home"
    "XDG_CONFIG_HOME=${home}/config"
    "XDG_DATA_HOME=${home}/data"
    "XDG_CACHE_HOME=${home}/cache"
    "PELMAR_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "PELMAR_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(T_KEYRING)
    set_property(TEST ${name} APPEND PROPERTY LABELS keyring)
  endif()
  file(MAKE_DIRECTORY "${home}/home" "${home}/config" "${home}/data" "${home}/cache")
endfunction()
