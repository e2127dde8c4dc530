# The build's programs (tests, the player, benchmarks and the programs they start) run directly
# where the host kernel runs 32-bit programs, and under qemu's user-mode emulator where it does
# not (some sandboxed kernels). KELVO_EMULATE=1 in the environment of a configure runs them
# under the emulator on any host, so the emulated path can be tried anywhere. It is read at every
# configure and not kept in the cache: a configure without it goes back to the probe's choice.
set(_probe_dir ${CMAKE_BINARY_DIR}/host-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return sizeof(long) == 4 ? 0 : 1; }\n")
try_compile(KELVO_PROBE_COMPILE ${_probe_dir}/build ${_probe_dir}/probe.c
            COPY_FILE ${_probe_dir}/probe)
if(NOT KELVO_PROBE_COMPILE)
  message(FATAL_ERROR "the i386 compiler does not work (is g++-multilib installed?)")
endif()
string(TOUPPER "$ENV{KELVO_EMULATE}" _emulate)
if(_emulate STREQUAL "")
  set(_emulate OFF)
elseif(NOT _emulate MATCHES "^(1|0|ON|OFF|YES|NO|TRUE|FALSE)$")
  message(FATAL_ERROR "KELVO_EMULATE is '$ENV{KELVO_EMULATE}': give 1 (run the build's programs under the emulator) or 0")
endif()
execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE KELVO_PROBE_RUN
                OUTPUT_QUIET ERROR_QUIET)
set(KELVO_EMULATOR "")
if(_emulate OR NOT KELVO_PROBE_RUN EQUAL 0)
  if(_emulate)
    set(_why "KELVO_EMULATE is set")
  else()
    set(_why "this kernel cannot run i386 programs")
  endif()
  find_program(KELVO_QEMU_I386 qemu-i386)
  if(NOT KELVO_QEMU_I386)
    message(FATAL_ERROR "${_why} and qemu-i386 (qemu-user) is missing")
  endif()
  set(KELVO_EMULATOR ${KELVO_QEMU_I386})
  message(STATUS "i386 programs run under ${KELVO_EMULATOR} (${_why})")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/run-i386.in ${CMAKE_BINARY_DIR}/run-i386 @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/run-i386)
