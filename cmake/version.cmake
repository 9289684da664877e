# Writes the program version from project(VERSION) into the generated headers
# and resources: fv_version.h (C++), fv_version_rc.h (resource script) and the
# application manifest.
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    set(FV_VERSION_${part} 0)
  else()
    set(FV_VERSION_${part} ${PROJECT_VERSION_${part}})
  endif()
endforeach()
set(FV_VERSION_TEXT "${FV_VERSION_MAJOR}.${FV_VERSION_MINOR}.${FV_VERSION_PATCH}")
set(FV_VERSION_QUAD "${FV_VERSION_TEXT}.${FV_VERSION_TWEAK}")
set(FV_VERSION_COMMAS "${FV_VERSION_MAJOR},${FV_VERSION_MINOR},${FV_VERSION_PATCH},${FV_VERSION_TWEAK}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/fv_version.h.in
               ${CMAKE_BINARY_DIR}/generated/fv_version.h @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/fv_version_rc.h.in
               ${CMAKE_BINARY_DIR}/resources/fv_version_rc.h @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/app.manifest.in
               ${CMAKE_BINARY_DIR}/resources/app.manifest @ONLY)
