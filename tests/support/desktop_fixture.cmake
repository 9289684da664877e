# fv_test_desktop_fixture: the desktop PC records shared by tests and
# benchmarks. Included from every folder that needs it; defined once.
if(NOT TARGET fv_test_desktop_fixture)
  add_library(fv_test_desktop_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/desktop_fixture.cpp)
  target_include_directories(fv_test_desktop_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fv_test_desktop_fixture PUBLIC fv_collect fv_report)
  target_compile_options(fv_test_desktop_fixture PRIVATE -Wno-missing-field-initializers)
endif()
