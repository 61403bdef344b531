# Our own code is compiled with every warning on. The builds we own
# (scripts/test, CI, scripts/fuzz) make them errors; a user's own build shows
# them and goes on, so a newer compiler's new warning cannot stop it.
option(QUILLON_WARNINGS_AS_ERRORS "Treat the warnings of our own code as errors" OFF)
set(QUILLON_WARNING_FLAGS -Wall -Wextra -Wpedantic)
if(QUILLON_WARNINGS_AS_ERRORS)
  list(APPEND QUILLON_WARNING_FLAGS -Werror)
endif()
if(QUILLON_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's flow analysis under the sanitizers reports uninitialised values inside
  # the standard library's own templates (std::regex, std::function).
  list(APPEND QUILLON_WARNING_FLAGS -Wno-maybe-uninitialized)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Qt's logging macros are meant to be given their category alone
  # (qCDebug(category) << ...); clang's pedantic mode reports every such use.
  list(APPEND QUILLON_WARNING_FLAGS -Wno-gnu-zero-variadic-macro-arguments)
endif()

# quillon_include_folder(<target> <PUBLIC|PRIVATE|INTERFACE> [FOLDER <dir>]
#                        [BASE <dir>] [EXCLUDE <regex>...])
# Gives <target> an include folder of its own in the build tree that shows
# only <dir> (by default the calling folder), at its path under <BASE> (by
# default lib/): "lib/common/handler" appears as "common/handler" and nothing
# else of lib/ does. A target thus sees its own headers and, through its
# links, those of the layers below it; an include of any other layer is not
# found. Subfolders matched by an EXCLUDE pattern (the components nested in
# the folder, the programs beside it) are left out, so the folder is then made
# of one link per entry instead of one link to the whole.
function(quillon_include_folder target scope)
  cmake_parse_arguments(ARG "" "FOLDER;BASE" "EXCLUDE" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  if(NOT ARG_BASE)
    set(ARG_BASE "${PROJECT_SOURCE_DIR}/lib")
  endif()
  get_filename_component(folder "${ARG_FOLDER}" ABSOLUTE)
  file(RELATIVE_PATH relative "${ARG_BASE}" "${folder}")
  if(relative STREQUAL "" OR relative MATCHES "^\\.\\.")
    message(FATAL_ERROR "quillon_include_folder(${target}): ${folder} is not below ${ARG_BASE}")
  endif()

  # A new entry of the folder makes CMake run again, so it shows at once.
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${folder}" "${folder}/*")
  set(shown)
  set(left_out FALSE)
  foreach(entry IN LISTS entries)
    set(excluded FALSE)
    if(IS_DIRECTORY "${folder}/${entry}")
      foreach(pattern IN LISTS ARG_EXCLUDE)
        if("${folder}/${entry}/" MATCHES "${pattern}")
          set(excluded TRUE)
        endif()
      endforeach()
    endif()
    if(excluded)
      set(left_out TRUE)
    else()
      list(APPEND shown "${entry}")
    endif()
  endforeach()

  # Made afresh each run: links only (removing them leaves their targets).
  set(include_dir "${CMAKE_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${include_dir}")
  set(view "${include_dir}/${relative}")
  get_filename_component(view_parent "${view}" DIRECTORY)
  file(MAKE_DIRECTORY "${view_parent}")
  if(left_out)
    file(MAKE_DIRECTORY "${view}")
    foreach(entry IN LISTS shown)
      file(CREATE_LINK "${folder}/${entry}" "${view}/${entry}" SYMBOLIC)
    endforeach()
  else()
    file(CREATE_LINK "${folder}" "${view}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} "${include_dir}")
  # For the test that checks the layers (tests/layers/): the folder as it
  # is included and as it stands in the source tree.
  file(RELATIVE_PATH source_folder "${PROJECT_SOURCE_DIR}" "${folder}")
  set_target_properties(${target} PROPERTIES
    QUILLON_FOLDER "${relative}" QUILLON_SOURCE_FOLDER "${source_folder}" QUILLON_INCLUDE_FOLDER "${include_dir}")
endfunction()

# quillon_component(<name> [DEPS <targets>...] [EXCLUDE <regex>...] [BASE <dir>])
# One static library per component, from every source under the calling
# folder except those EXCLUDE matches; its headers are included by their
# path under BASE (lib/ by default; the project's root for a module beside
# lib/, such as ui/). A component links only the layers
# below it and sees only their headers and its own, so an include of a
# higher layer fails to compile. The shared library aggregates all
# components.
function(quillon_component name)
  cmake_parse_arguments(ARG "" "BASE" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    # A component whose code is still all in headers, or not yet written.
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_component.cpp")
    if(NOT EXISTS "${stub}")
      file(WRITE "${stub}" "// This component has no compiled sources yet.\n")
    endif()
    set(sources "${stub}")
  endif()
  add_library(${name} STATIC ${sources})
  set(base_argument)
  if(ARG_BASE)
    set(base_argument BASE "${ARG_BASE}")
  endif()
  quillon_include_folder(${name} PUBLIC ${base_argument} EXCLUDE ${ARG_EXCLUDE})
  target_compile_options(${name} PRIVATE ${QUILLON_WARNING_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUILLON_COMPONENTS ${name})
endfunction()

# quillon_program(<name> SOURCES <files>... [DEPS <targets>...])
# A small executable of our own (tools, stand-in programs, role executables).
# It sees the headers of what it links and its own folder's by relative path.
function(quillon_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUILLON_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
