# The test build runs everything under AddressSanitizer and UBSan; any report
# is fatal so a test cannot pass over it.
if(QUILLON_SANITIZE)
  set(QUILLON_SANITIZER_FLAGS
      -fsanitize=address,undefined
      -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND QUILLON_SANITIZER_FLAGS
         "-fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/rapidjson-ubsan-ignore.txt")
  endif()
  add_compile_options(${QUILLON_SANITIZER_FLAGS} -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# The thread tree (scripts/test builds the in-house runtime's lock and thread
# tests in it): ThreadSanitizer cannot be combined with AddressSanitizer.
if(QUILLON_SANITIZE_THREAD)
  if(QUILLON_SANITIZE)
    message(FATAL_ERROR "QUILLON_SANITIZE_THREAD and QUILLON_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=thread)
endif()

# The fuzz tree (scripts/fuzz) instruments all code for libFuzzer's coverage
# feedback; only the fuzz targets link libFuzzer itself.
if(QUILLON_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLON_FUZZ needs clang and its libFuzzer (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
