# Installs a build of the library into a fresh prefix, then configures, builds and
# runs the C consumer against it, as a user of the installed package would.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DGENERATOR=... -P consume.cmake
foreach(var BUILD_DIR WORK_DIR SOURCE_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consume.cmake: ${var} not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
if(NOT EXISTS ${prefix}/include/vexacore/core/errors.h)
  message(FATAL_ERROR "the public headers were not installed")
endif()
file(GLOB_RECURSE internals ${prefix}/include/*.hpp)
if(internals)
  message(FATAL_ERROR "C++ internals were installed: ${internals}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer ${SOURCE_DIR}/examples/sample.xyz ${WORK_DIR}/sample.dat)
set(consumer_output "${last_output}")
if(NOT consumer_output MATCHES "^NO_ERROR 64x48")
  message(FATAL_ERROR "unexpected consumer output: ${consumer_output}")
endif()
# A shared build is loaded at run time too, as a Python ctypes user would, and
# exports the C interface only.
file(GLOB shared_library ${prefix}/lib*/libvexacore.so)
if(shared_library)
  find_program(PYTHON python3)
  if(PYTHON)
    run(${PYTHON} -c "import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.err_name.restype = ctypes.c_char_p
assert lib.err_name(462) == b'ERR_ZOOM_TIMEOUT', lib.err_name(462)
print('ctypes: err_name(462) =', lib.err_name(462).decode())" ${shared_library})
    message(STATUS "${last_output}")
  endif()
  find_program(NM nm)
  if(NM)
    run(${NM} -D --defined-only ${shared_library})
    if(last_output MATCHES "_ZN2vx")
      message(FATAL_ERROR "the shared library exports C++ internals")
    endif()
    if(NOT last_output MATCHES " T xyz_read_file")
      message(FATAL_ERROR "the shared library does not export xyz_read_file")
    endif()
  endif()
endif()

file(SIZE ${WORK_DIR}/sample.dat size)
message(STATUS "installed package consumed: ${consumer_output}sample.dat ${size} bytes")
