# Hardening builds of the Linux test build (included by simulated_windows.cmake).
#
#   allocation_failure_tests  GoogleTest binary whose operator new fails each
#                             allocation of a job in turn (with BRINDLECOT_TESTS)
#   fuzz_text                 libFuzzer target over the text conversions and the
#                             error texts (-DBRINDLECOT_FUZZ=ON, clang only)

# The simulated Win32 calls, wrapped so that a test can tell its own code's
# allocations from the simulator's: the names of platform/sim/win32_calls.inc.
set(win32_calls_list ${CMAKE_SOURCE_DIR}/platform/sim/win32_calls.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${win32_calls_list})
file(STRINGS ${win32_calls_list} win32_call_lines REGEX "^BRINDLECOT_WIN32_CALL\\(")
set(BRINDLECOT_WIN32_CALLS)
foreach(line ${win32_call_lines})
  string(REGEX REPLACE "^BRINDLECOT_WIN32_CALL\\([^,]+, *([A-Za-z0-9_]+).*" "\\1" call "${line}")
  list(APPEND BRINDLECOT_WIN32_CALLS ${call})
endforeach()

if(BRINDLECOT_TESTS)
  add_executable(allocation_failure_tests
    ${CMAKE_SOURCE_DIR}/test/hardening/allocation_failure_test.cc)
  target_link_libraries(allocation_failure_tests PRIVATE
    brindlecot_spooler GTest::gtest_main)
  foreach(call ${BRINDLECOT_WIN32_CALLS})
    target_link_options(allocation_failure_tests PRIVATE "LINKER:--wrap=${call}")
  endforeach()
  gtest_discover_tests(allocation_failure_tests)
endif()

option(BRINDLECOT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(BRINDLECOT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BRINDLECOT_FUZZ needs clang (-fsanitize=fuzzer)")
  endif()
  # The code under test and the simulator are instrumented for coverage; only
  # the fuzz target links libFuzzer's main.
  target_compile_options(brindlecot_spooler PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(win32_sim PRIVATE -fsanitize=fuzzer-no-link)
  add_executable(fuzz_text ${CMAKE_SOURCE_DIR}/test/fuzz/text_fuzzer.cc)
  target_link_libraries(fuzz_text PRIVATE brindlecot_spooler)
  target_compile_options(fuzz_text PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_text PRIVATE -fsanitize=fuzzer)
endif()
