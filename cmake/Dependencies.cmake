# Third-party libraries, all from Debian packages. Imported targets put their
# headers on the system include path, so our warning flags do not apply to them.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  filesystem system regex thread locale date_time random serialization)
find_package(RapidJSON REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Network WebSockets)
# The X display that screen capture reads (RandR monitors, XShm) and remote
# input drives (XTest) and watches (XInput 2).
find_package(X11 REQUIRED)

find_path(LZF_INCLUDE_DIR lzf.h PATH_SUFFIXES liblzf REQUIRED)
find_library(LZF_LIBRARY lzf REQUIRED)
add_library(lzf::lzf UNKNOWN IMPORTED)
set_target_properties(lzf::lzf PROPERTIES
  IMPORTED_LOCATION "${LZF_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LZF_INCLUDE_DIR}")

add_library(rapidjson::rapidjson INTERFACE IMPORTED)
set_target_properties(rapidjson::rapidjson PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${RapidJSON_INCLUDE_DIRS}${RAPIDJSON_INCLUDE_DIRS}")

if(QUILLON_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUILLON_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
