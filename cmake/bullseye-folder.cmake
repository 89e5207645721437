# Where scripts/linux-sysroots.sh keeps Debian 11's pieces.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(BULLSEYE $ENV{XDG_CACHE_HOME}/brindlecot/bullseye)
else()
  set(BULLSEYE $ENV{HOME}/.cache/brindlecot/bullseye)
endif()
if(NOT EXISTS ${BULLSEYE}/toolchain)
  message(FATAL_ERROR "${BULLSEYE}/toolchain is missing: run scripts/linux-sysroots.sh")
endif()
