# The Linux test build: the same sources against our own Win32 declarations
# and a simulated spooler, plus the tests that drive it.

add_library(win32_declarations INTERFACE)
target_include_directories(win32_declarations SYSTEM INTERFACE
  ${CMAKE_SOURCE_DIR}/platform/include)
target_link_libraries(brindlecot_spooler PUBLIC win32_declarations)

# One shared simulator, so that brindlecot.node and spooler_sim.node loaded
# in one process see the same printers, faults and journal.
add_library(win32_sim SHARED
  platform/sim/control.cc
  platform/sim/last_error.cc
  platform/sim/message_table.cc
  platform/sim/notify.cc
  platform/sim/sim_state.cc
  platform/sim/spooler.cc
  platform/sim/string_type.cc
  platform/sim/utf_conversion.cc)
target_include_directories(win32_sim PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(win32_sim PUBLIC win32_declarations)
set_target_properties(win32_sim PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${BRINDLECOT_OUTPUT_DIR})
target_link_libraries(brindlecot_spooler PUBLIC win32_sim)

add_library(spooler_sim MODULE platform/sim/control_addon.cc)
target_link_libraries(spooler_sim PRIVATE win32_sim node_api_headers ${CMAKE_DL_LIBS})
set_target_properties(spooler_sim PROPERTIES
  PREFIX "" SUFFIX ".node"
  LIBRARY_OUTPUT_DIRECTORY ${BRINDLECOT_OUTPUT_DIR})

foreach(module brindlecot spooler_sim)
  set_target_properties(${module} PROPERTIES
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
endforeach()

option(BRINDLECOT_TESTS "Build the native tests" ON)
if(BRINDLECOT_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB NATIVE_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/test/native/*_test.cc)
  add_executable(native_tests ${NATIVE_TEST_SOURCES})
  target_link_libraries(native_tests PRIVATE brindlecot_spooler GTest::gtest_main)
  gtest_discover_tests(native_tests)
endif()

include(cmake/hardening.cmake)
