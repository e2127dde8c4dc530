# Finds the i386 builds of the libraries the player and its tests use.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# The video stand-in writes presented frames as PNG files.
find_package(PNG REQUIRED)

if(KELVO_FUZZ)
  # Fuzz targets exercise parsers only: no script runtime, no physics, no test framework.
  return()
endif()

pkg_check_modules(MONO REQUIRED IMPORTED_TARGET mono-2)
# The headers come from mono-2, but the collector build we embed is the Boehm one.
set(KELVO_MONO_LIBRARY /usr/lib/libmonoboehm-2.0.so)
if(NOT EXISTS ${KELVO_MONO_LIBRARY})
  message(FATAL_ERROR "missing ${KELVO_MONO_LIBRARY} (package libmonoboehm-2.0-dev:i386)")
endif()
add_library(kelvo_mono INTERFACE)
target_include_directories(kelvo_mono SYSTEM INTERFACE ${MONO_INCLUDE_DIRS})
target_compile_options(kelvo_mono INTERFACE ${MONO_CFLAGS_OTHER})
target_link_libraries(kelvo_mono INTERFACE ${KELVO_MONO_LIBRARY} Threads::Threads m dl)

pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
# libsquish: the independent DXT decoder the image tests and benchmarks compare against.
find_path(KELVO_SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(KELVO_SQUISH_LIBRARY squish PATHS /usr/lib/i386-linux-gnu REQUIRED)
add_library(kelvo_squish INTERFACE)
target_include_directories(kelvo_squish SYSTEM INTERFACE ${KELVO_SQUISH_INCLUDE_DIR})
target_link_libraries(kelvo_squish INTERFACE ${KELVO_SQUISH_LIBRARY})
find_program(KELVO_MCS mcs REQUIRED)
