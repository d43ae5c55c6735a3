# The helpers the end-to-end tests of blv share, and the Page Down measurement
# tool (not a test: it prints bytes and times).
target_sources(blv_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/blv_run.cpp)

add_executable(blv_pagedown_bench ${CMAKE_CURRENT_LIST_DIR}/pagedown_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blv_run.cpp)
blv_target_options(blv_pagedown_bench)
target_link_libraries(blv_pagedown_bench PRIVATE blv_e2e_harness)
add_dependencies(blv_pagedown_bench blv)
