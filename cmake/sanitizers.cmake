# BRINDLECOT_SANITIZE: sanitizers for every target of this build tree, as a
# list, e.g. -DBRINDLECOT_SANITIZE="address;undefined". Empty (the default)
# changes nothing. Used by scripts/test-asan.sh and scripts/fuzz.sh, each in a
# build directory of its own.
set(BRINDLECOT_SANITIZE "" CACHE STRING
    "Sanitizers for every target (e.g. address;undefined); empty for none")

if(BRINDLECOT_SANITIZE)
  list(JOIN BRINDLECOT_SANITIZE "," brindlecot_sanitizers)
  # Any finding stops the program, so that a test run cannot pass over one.
  add_compile_options(-fsanitize=${brindlecot_sanitizers}
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${brindlecot_sanitizers})
  message(STATUS "brindlecot: sanitizers ${brindlecot_sanitizers}")
endif()
