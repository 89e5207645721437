# The product: brindlecot.node for Windows x64, built with mingw-w64.

# Node-API is imported from "node.exe" with delayed binding, through an import
# library made from node-api-headers' def file; binding/host_module_redirect.cc
# points the binding at the real host when the first call is made.
find_program(DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
set(NODE_API_DELAY_LIB ${CMAKE_BINARY_DIR}/libnode_api_delay.a)
add_custom_command(
  OUTPUT ${NODE_API_DELAY_LIB}
  COMMAND ${DLLTOOL} -d ${NODE_API_DEF}
          -y ${NODE_API_DELAY_LIB}
  DEPENDS ${NODE_API_DEF}
  COMMENT "Making the delay-load import library for Node-API")
add_custom_target(node_api_delay_lib DEPENDS ${NODE_API_DELAY_LIB})
add_dependencies(brindlecot node_api_delay_lib)

target_sources(brindlecot PRIVATE binding/host_module_redirect.cc)
target_compile_definitions(brindlecot_spooler PUBLIC UNICODE _UNICODE)
# Static runtime: the module needs no DLL but KERNEL32, msvcrt and WINSPOOL.
target_link_options(brindlecot PRIVATE -s -static -static-libgcc -static-libstdc++
  -Wl,--exclude-all-symbols)
target_link_libraries(brindlecot PRIVATE ${NODE_API_DELAY_LIB} delayimp winspool)
