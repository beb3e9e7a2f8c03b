# The ensemble's reduction: one hazard summary (grids, NetCDF, maps, page)
# from many scenario run folders.  Included by ensemble/CMakeLists.txt.

# The summary page template is compiled in, so the library needs no data
# files (page_template, viz/CMakeLists.txt).
page_template(ensemble)

add_library(tsunami_ensemble_reduce STATIC
  reduce.cpp
  hazard.cpp
  output_file.cpp
  gauge_table.cpp
  summary_maps.cpp
  summary_netcdf.cpp
  summary_page.cpp
)
tsunami_view(tsunami_ensemble_reduce ensemble)
target_include_directories(tsunami_ensemble_reduce PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(tsunami_ensemble_reduce PUBLIC viz_core tsunami_runfolder netcdf_cf netcdf_c)

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(reduce_tests tests/reduce_test.cpp)
  target_include_directories(reduce_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(reduce_tests PRIVATE tsunami_ensemble_reduce GTest::gtest GTest::gtest_main)
  gtest_discover_tests(reduce_tests TEST_PREFIX "ensemble.reduce." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)

  # The summary page in headless Chromium: a small ensemble is reduced and
  # its page opened from the disk.
  add_executable(reduce_fixture tests/reduce_fixture_main.cpp)
  target_include_directories(reduce_fixture PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(reduce_fixture PRIVATE tsunami_ensemble_reduce)
  find_program(NODE_EXECUTABLE node)
  if(NODE_EXECUTABLE)
    add_test(NAME ensemble.summary_page
             COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/summary_page_test.mjs
                     $<TARGET_FILE:reduce_fixture> ${CMAKE_CURRENT_BINARY_DIR}/summary-page-test)
    set_tests_properties(ensemble.summary_page PROPERTIES TIMEOUT 120)
  else()
    add_test(NAME ensemble.summary_page
             COMMAND sh -c "echo 'ensemble.summary_page needs node (Node.js 18 or later) on the PATH' >&2; exit 1")
  endif()
endif()
