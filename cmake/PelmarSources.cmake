# Reading a target's source files at configure time, shared by the modules that decide per file (automoc, the
# test executables, precompiled headers, unity builds).
#   pelmar_absolute_paths(<out> <base_dir> <paths...>)      the paths made absolute against base_dir, existing
#                                                          files only
#   pelmar_files_matching(<out> <regex> <paths...>)          those of the files whose text has a line matching
#                                                          regex
#   pelmar_target_source_paths(<out> <target>)              the target's sources as absolute paths, leaving out
#                                                          generator expressions (they cannot be read before
#                                                          generation) and files not there yet

function(pelmar_absolute_paths out base_dir)
  set(paths "")
  foreach(path IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${base_dir}/${path}")
    endif()
    if(EXISTS "${path}")
      list(APPEND paths "${path}")
    endif()
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

function(pelmar_files_matching out regex)
  set(found "")
  foreach(path IN LISTS ARGN)
    file(STRINGS "${path}" hit REGEX "${regex}" LIMIT_COUNT 1)
    if(hit)
      list(APPEND found "${path}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(pelmar_target_source_paths out target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(FILTER sources EXCLUDE REGEX "\\$<")
  pelmar_absolute_paths(paths "${dir}" ${sources})
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# pelmar_compiled_targets(<out> <dirs...>)  the targets that compile code (libraries and programs) defined in
#                                          those folders (relative to the top folder, or absolute); folders
#                                          without a CMakeLists.txt are passed over
function(pelmar_compiled_targets out)
  set(found "")
  foreach(dir IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_SOURCE_DIR}/${dir}")
    endif()
    if(NOT EXISTS "${dir}/CMakeLists.txt")
      continue()
    endif()
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        list(APPEND found ${target})
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
