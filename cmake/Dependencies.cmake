# Finds the i386 builds of the libraries the player and its tests use.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# The video stand-in writes presented frames as PNG files.
find_package(PNG REQUIRED)
# The managed assemblies are compiled with mcs (the assembly-reference fuzz target reads them too).
find_program(KELVO_MCS mcs REQUIRED)
# The binding generator (src/bindings/GenerateBindings.py) needs Python 3's standard library only:
# Debian's (dev.sh installs it), else the first python3 on the path.
find_program(KELVO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KELVO_PYTHON3)
  find_program(KELVO_PYTHON3 python3 REQUIRED)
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

# The i386 build of the runtime's native helper library, which the core library's native calls
# ("System.Native") need; dev.sh unpacks it here. The runtime takes it from next to the running
# program, so it is copied beside each program that starts the runtime, at every build (it may
# arrive after the program was built). Without it the build goes on and those calls throw.
set(KELVO_NATIVE_HELPER ${CMAKE_SOURCE_DIR}/build/native/libmono-native.so.0 CACHE FILEPATH
    "The i386 libmono-native.so.0 copied next to the programs that start the script runtime")
function(kelvo_native_helper_beside target)
  add_custom_target(${target}_native_helper
    COMMAND ${CMAKE_COMMAND} -DFROM=${KELVO_NATIVE_HELPER} -DTO=$<TARGET_FILE_DIR:${target}>/libmono-native.so.0
            -P ${CMAKE_SOURCE_DIR}/cmake/CopyIfPresent.cmake
    VERBATIM)
  add_dependencies(${target} ${target}_native_helper)
endfunction()

# The physics library's simulation kit, single precision. The fuzz build needs it too: it
# configures the sdk and, for the script-field target, the engine.
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)

# Baseline JPEG decoding for the movie player stand-in's frames; kelvo_sdk links it in every
# preset.
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)

if(KELVO_FUZZ)
  # Fuzz targets exercise parsers: no test framework; the script runtime only for the
  # script-field target.
  return()
endif()

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(ZLIB REQUIRED)
# libsquish: the independent DXT decoder the image tests and benchmarks compare against.
find_path(KELVO_SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(KELVO_SQUISH_LIBRARY squish PATHS /usr/lib/i386-linux-gnu REQUIRED)
add_library(kelvo_squish INTERFACE)
target_include_directories(kelvo_squish SYSTEM INTERFACE ${KELVO_SQUISH_INCLUDE_DIR})
target_link_libraries(kelvo_squish INTERFACE ${KELVO_SQUISH_LIBRARY})
