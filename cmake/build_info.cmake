# Run at every build: writes BUILD_INFO_HEADER naming what the program was
# built from, so that two builds of different commits never answer
# --version alike. Rewritten only when the text changes.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE no_git)
if(no_git OR commit STREQUAL "")
  set(built_from "a source tree without git history")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(built_from "git commit ${commit}")
  if(NOT changes STREQUAL "")
    string(APPEND built_from " with local changes")
  endif()
endif()
file(WRITE "${BUILD_INFO_HEADER}.new"
  "// Written by cmake/build_info.cmake at each build.\n"
  "#pragma once\n"
  "#define PENSCORE_BUILT_FROM \"${built_from}\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different
  "${BUILD_INFO_HEADER}.new" "${BUILD_INFO_HEADER}")
file(REMOVE "${BUILD_INFO_HEADER}.new")
