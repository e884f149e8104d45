# cmake -DPROGRAM=<program> -DEXPECTED=<file> -DOUTPUT=<file> -P same_output.cmake
# Runs the program, keeps its standard output in OUTPUT, and fails unless that equals EXPECTED,
# showing the start of the difference.
execute_process(COMMAND ${PROGRAM} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${OUTPUT}
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff ${EXPECTED} ${OUTPUT} COMMAND head -n 20)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED} (the start of the difference above)")
endif()
