# fv_test_support: environment variables, temporary folders and child
# processes for every suite. Included once from tests/CMakeLists.txt.
if(NOT TARGET fv_test_support)
  add_library(fv_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/test_support.cpp
              ${CMAKE_CURRENT_LIST_DIR}/test_support_${FV_PLATFORM}.cpp)
  target_include_directories(fv_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fv_test_support PUBLIC fv_core)
endif()
