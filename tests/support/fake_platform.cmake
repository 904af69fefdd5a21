# The scripted device and virtual clock in place of the network, pause and
# process calls, with the real text and path calls: the platform that unit
# tests and the fuzz targets name as their QUENNWICK_PLATFORM.
include_guard(GLOBAL)
add_library(quennwick_fake_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fake_platform.cpp)
target_link_libraries(quennwick_fake_platform PUBLIC quennwick_platform_text
  GTest::gtest PRIVATE quennwick_defaults)
