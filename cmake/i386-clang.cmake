# The same i386 target built with clang, for the libFuzzer targets.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
include(${CMAKE_CURRENT_LIST_DIR}/i386.cmake)
