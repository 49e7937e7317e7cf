# Runs PROGRAM on INPUT with the clock library CLOCK preloaded, writes its
# standard output to OUTPUT and fails unless it ends with status 0 and OUTPUT
# equals EXPECTED byte for byte.
set(ENV{LD_PRELOAD} "${CLOCK}")
execute_process(COMMAND "${PROGRAM}" INPUT_FILE "${INPUT}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE status)
unset(ENV{LD_PRELOAD})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}, not 0")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${EXPECTED}"
                RESULT_VARIABLE differs)
if(differs)
  file(READ "${OUTPUT}" output)
  message(FATAL_ERROR "the dialogue differs from ${EXPECTED}; it was:\n${output}")
endif()
