# The spooler over CUPS. libcups is opened with dlopen at the first call, so
# only its headers are needed here, and the module loads where CUPS is absent.
find_path(CUPS_INCLUDE_DIR cups/cups.h)
if(NOT CUPS_INCLUDE_DIR)
  message(FATAL_ERROR "cups/cups.h not found: install libcups2-dev, or set CUPS_INCLUDE_DIR")
endif()

add_library(brindlecot_spooler STATIC
  spooler/cups/attributes.cc
  spooler/cups/connection.cc
  spooler/cups/errors.cc
  spooler/cups/job_status.cc
  spooler/cups/jobs.cc
  spooler/cups/libcups.cc
  spooler/cups/printer_address.cc
  spooler/cups/printer_name.cc
  spooler/cups/printer_status.cc
  spooler/cups/printers.cc
  spooler/cups/raw_job.cc
  spooler/cups/requests.cc
  spooler/cups/spooler_target.cc
  spooler/cups/watch.cc
  spooler/cups/watch_channel.cc
  spooler/cups/watch_ipp.cc
  spooler/words.cc
  spooler/print_job.cc
  spooler/printer_names.cc)
target_include_directories(brindlecot_spooler PUBLIC
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/spooler/cups)
target_include_directories(brindlecot_spooler SYSTEM PRIVATE ${CUPS_INCLUDE_DIR})
target_link_libraries(brindlecot_spooler PUBLIC ${CMAKE_DL_LIBS})
# Linked into a module that exports only its Node-API entry points.
set_target_properties(brindlecot_spooler PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
