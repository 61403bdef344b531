# Debug information goes compressed into objects and programs. The test tree
# holds a hundred programs that each link the whole library, some 13 GB of
# debug information as it is and a third of that compressed; debuggers and
# the sanitizers' symbolizers read the compressed sections as they are.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-gz")
set(CMAKE_REQUIRED_LINK_OPTIONS "-gz")
check_cxx_source_compiles("int main() { return 0; }" QUILLON_COMPRESSED_DEBUG_INFO)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QUILLON_COMPRESSED_DEBUG_INFO)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
