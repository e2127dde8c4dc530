# Some hosts (sandboxed kernels) cannot execute 32-bit programs. Find out once, and then run the
# build's programs (tests, the player) under qemu's user-mode emulator there.
set(_probe_dir ${CMAKE_BINARY_DIR}/host-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return sizeof(long) == 4 ? 0 : 1; }\n")
try_compile(KELVO_PROBE_COMPILE ${_probe_dir}/build ${_probe_dir}/probe.c
            COPY_FILE ${_probe_dir}/probe)
set(KELVO_EMULATOR "")
if(NOT KELVO_PROBE_COMPILE)
  message(FATAL_ERROR "the i386 compiler does not work (is g++-multilib installed?)")
endif()
execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE KELVO_PROBE_RUN
                OUTPUT_QUIET ERROR_QUIET)
if(NOT KELVO_PROBE_RUN EQUAL 0)
  find_program(KELVO_QEMU_I386 qemu-i386)
  if(NOT KELVO_QEMU_I386)
    message(FATAL_ERROR "this kernel cannot run i386 programs and qemu-i386 (qemu-user) is missing")
  endif()
  set(KELVO_EMULATOR ${KELVO_QEMU_I386})
  message(STATUS "i386 programs run under ${KELVO_EMULATOR}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/run-i386.in ${CMAKE_BINARY_DIR}/run-i386 @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/run-i386)
