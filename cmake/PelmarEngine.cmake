# The PDF engine arrives as a prebuilt libpdfium.so fetched by scripts/setup-deps; we ship our own
# declarations of its C functions (bridge/pdfium/engine_api.h), so only the library itself is imported here.
set(PELMAR_ENGINE_DIR "${CMAKE_SOURCE_DIR}/build/engine" CACHE PATH "Folder holding lib/libpdfium.so")
set(_engine_lib "${PELMAR_ENGINE_DIR}/lib/libpdfium.so")
if(NOT EXISTS "${_engine_lib}")
  message(FATAL_ERROR "The PDF engine is missing at ${_engine_lib}; run scripts/setup-deps first")
endif()
add_library(pdfium_engine SHARED IMPORTED GLOBAL)
set_target_properties(pdfium_engine PROPERTIES
  IMPORTED_LOCATION "${_engine_lib}"
  IMPORTED_SONAME "libpdfium.so")
# The program and tests find the engine beside themselves or in the engine folder.
set(CMAKE_BUILD_RPATH "${PELMAR_ENGINE_DIR}/lib")
set(CMAKE_INSTALL_RPATH "$ORIGIN")
