# Writes the source file that records what the player was built from: `git describe` of the
# source tree, or "unknown" outside a checkout. Run at every build; the file changes (and the
# host entry is rebuilt) only when the description does.
#   cmake -DSOURCE_DIR=... -DOUT=... -P BuildVersion.cmake
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --always --dirty
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0 AND NOT described STREQUAL "")
    set(commit "${described}")
  endif()
endif()
set(text "// Generated at build time: the commit the player was built from.\nextern \"C\" const char kelvo_build_commit[] = \"${commit}\";\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
