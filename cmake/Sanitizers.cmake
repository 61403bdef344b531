# The test build runs everything under AddressSanitizer and UBSan; any report
# is fatal so a test cannot pass over it.
if(QUILLON_SANITIZE)
  set(QUILLON_SANITIZER_FLAGS
      -fsanitize=address,undefined
      -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${QUILLON_SANITIZER_FLAGS} -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()
