# Our own code is compiled with warnings as errors.
set(QUILLON_WARNING_FLAGS -Wall -Wextra -Wpedantic -Werror)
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

# quillon_component(<name> [DEPS <targets>...])
# One static library per component, from every source under the calling
# folder. A component links only the layers below it, so an include of a
# higher layer fails to link. The shared library aggregates all components.
function(quillon_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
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
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/lib")
  target_compile_options(${name} PRIVATE ${QUILLON_WARNING_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUILLON_COMPONENTS ${name})
endfunction()

# quillon_program(<name> SOURCES <files>... [DEPS <targets>...])
# A small executable of our own (tools, stand-in programs, role executables).
function(quillon_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/lib")
  target_compile_options(${name} PRIVATE ${QUILLON_WARNING_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
