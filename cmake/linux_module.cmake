# The product for Linux: brindlecot.node over CUPS. The C++ runtime is linked
# in, so the module needs nothing at load but the C library; only the two
# Node-API entry points are exported (type information of templates would
# otherwise leak out whatever the visibility), and Node-API itself comes from
# the host.
set(LINUX_MODULE_EXPORTS ${CMAKE_SOURCE_DIR}/cmake/linux_module_exports.map)
target_link_options(brindlecot PRIVATE
  -Wl,--exclude-libs,ALL -Wl,--as-needed
  -Wl,--version-script=${LINUX_MODULE_EXPORTS})
# A sanitized build keeps its symbols for the reports, and the runtime's own
# C++ library, whose operator new the sanitizer replaces.
if(NOT BRINDLECOT_SANITIZE)
  target_link_options(brindlecot PRIVATE -s -static-libstdc++ -static-libgcc)
endif()
set_property(TARGET brindlecot APPEND PROPERTY LINK_DEPENDS ${LINUX_MODULE_EXPORTS})

# Native tests of the CUPS code, in builds made with the machine's own
# toolchain (the prebuilds use Debian 11's, which has no GoogleTest).
option(BRINDLECOT_TESTS "Build the native tests" OFF)
if(BRINDLECOT_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB CUPS_TEST_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/test/native/cups/*_test.cc)
  add_executable(cups_native_tests ${CUPS_TEST_SOURCES})
  target_link_libraries(cups_native_tests PRIVATE brindlecot_spooler GTest::gtest_main)
  gtest_discover_tests(cups_native_tests)
endif()
