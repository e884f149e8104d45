# cmake -DBUILD=<the project's build> -DSOURCE=<tests/fortran> -DOUT=<dir> -DDUMP=<dump>
#       [-DFortran=<compiler>] -P run.cmake
# Installs the package of BUILD to OUT/prefix, builds the project SOURCE against that prefix
# alone (warnings as errors) and runs check_bits on DUMP.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

file(REMOVE_RECURSE ${OUT})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${OUT}/prefix --component csvd)
set(compiler "")
if(Fortran)
  set(compiler -DCMAKE_Fortran_COMPILER=${Fortran})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${OUT}/build -DCMAKE_PREFIX_PATH=${OUT}/prefix
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON ${compiler})
run(${CMAKE_COMMAND} --build ${OUT}/build)
run(${OUT}/build/check_bits ${DUMP})
