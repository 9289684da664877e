# Third-party dependencies, installed from Debian's packages by scripts/setup.sh.
# Nothing is vendored: the cross-built pieces live under build/deps.
set(FV_DEPS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/build/deps CACHE PATH "Cross-built and fetched dependencies")

# nlohmann/json and cpp-httplib are header-only. They are exposed through a
# directory of links in the build tree so that the cross build does not see
# the rest of the host's /usr/include.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json is missing (package nlohmann-json3-dev): run scripts/setup.sh")
endif()
set(FV_EXT_INCLUDE ${CMAKE_BINARY_DIR}/ext-include)
file(MAKE_DIRECTORY ${FV_EXT_INCLUDE})
if(NOT EXISTS ${FV_EXT_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${FV_EXT_INCLUDE}/nlohmann SYMBOLIC)
endif()
if(NOT EXISTS ${FV_DEPS_DIR}/httplib/httplib.h)
  message(FATAL_ERROR "${FV_DEPS_DIR}/httplib/httplib.h is missing: run scripts/setup.sh")
endif()
if(NOT EXISTS ${FV_EXT_INCLUDE}/httplib.h)
  file(CREATE_LINK ${FV_DEPS_DIR}/httplib/httplib.h ${FV_EXT_INCLUDE}/httplib.h SYMBOLIC)
endif()

add_library(fv_json INTERFACE)
target_include_directories(fv_json SYSTEM INTERFACE ${FV_EXT_INCLUDE})

add_library(fv_httplib INTERFACE)
target_include_directories(fv_httplib SYSTEM INTERFACE ${FV_EXT_INCLUDE})
if(WIN32)
  target_link_libraries(fv_httplib INTERFACE ws2_32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(fv_httplib INTERFACE Threads::Threads)
endif()

add_library(fv_sodium INTERFACE)
if(WIN32)
  if(NOT EXISTS ${FV_DEPS_DIR}/mingw/lib/libsodium.a)
    message(FATAL_ERROR "libsodium for mingw-w64 is missing in ${FV_DEPS_DIR}/mingw: run scripts/setup.sh")
  endif()
  target_include_directories(fv_sodium SYSTEM INTERFACE ${FV_DEPS_DIR}/mingw/include)
  target_link_libraries(fv_sodium INTERFACE ${FV_DEPS_DIR}/mingw/lib/libsodium.a)
  target_compile_definitions(fv_sodium INTERFACE SODIUM_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  target_link_libraries(fv_sodium INTERFACE PkgConfig::SODIUM)
endif()

if(NOT WIN32)
  find_package(CURL REQUIRED)
endif()

find_package(Threads REQUIRED)
