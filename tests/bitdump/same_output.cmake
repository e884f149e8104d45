# cmake -DPROGRAM=<program> -DEXPECTED=<file> -DOUTPUT=<file> [-DFROM=<line>] -P same_output.cmake
# Runs the program, keeps its standard output in OUTPUT, and fails unless that equals EXPECTED,
# showing the start of the difference.
execute_process(COMMAND ${PROGRAM} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
# With -DFROM=<line>, EXPECTED counts from that line on: the part of a whole dump that a build
# without CSVD prints.
if(DEFINED FROM)
  file(READ ${EXPECTED} whole)
  string(FIND "\n${whole}" "\n${FROM}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${EXPECTED} has no line '${FROM}'")
  endif()
  string(SUBSTRING "${whole}" ${at} -1 part)
  set(EXPECTED ${OUTPUT}.expected)
  file(WRITE ${EXPECTED} "${part}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${OUTPUT}
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff ${EXPECTED} ${OUTPUT} COMMAND head -n 20)
  message(FATAL_ERROR "${OUTPUT} differs from ${EXPECTED} (the start of the difference above)")
endif()
