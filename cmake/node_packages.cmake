# Node-API's headers and node-addon-api come from npm packages (npm ci); each
# package says where its files are, so the build asks it rather than guessing
# a node_modules layout. Nothing is downloaded.
#
#   NODE_API_INCLUDE_DIR        node-api-headers' include folder
#   NODE_API_DEF                its node_api.def (the Windows import library)
#   NODE_ADDON_API_INCLUDE_DIR  node-addon-api's folder of napi.h

find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)

# Sets `out` to the path the script prints, made absolute against the source
# folder (node-addon-api gives its folder relative to the working folder).
function(brindlecot_package_path out script)
  execute_process(
    COMMAND ${NODE_EXECUTABLE} -p "${script}"
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE value ERROR_VARIABLE error RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "node -p \"${script}\" failed: run npm ci first\n${error}")
  endif()
  get_filename_component(value "${value}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  if(NOT EXISTS "${value}")
    message(FATAL_ERROR "${value} (from ${script}) is missing: run npm ci first")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

brindlecot_package_path(NODE_API_INCLUDE_DIR
  "require('node-api-headers').include_dir")
brindlecot_package_path(NODE_API_DEF
  "require('node-api-headers').def_paths.node_api_def")
brindlecot_package_path(NODE_ADDON_API_INCLUDE_DIR
  "require('node-addon-api').include_dir")
