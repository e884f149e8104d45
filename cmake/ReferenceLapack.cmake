# corvantix_reference_lapack: the LAPACK of the tests' oracle and of the accuracy report, whose
# figures are reference LAPACK's. Where Debian's liblapack3 and libblas3 are installed they are
# linked by their own paths and looked for there first at run time (DT_RPATH, which comes before
# LD_LIBRARY_PATH and serves liblapack's own need of libblas too), whatever the system's
# alternatives make of liblapack.so.3 and libblas.so.3: OpenBLAS, a common choice there, gives
# other figures, and its kernels crash under AddressSanitizer. Elsewhere it is the LAPACK that
# find_package(LAPACK) finds. CORVANTIX_REFERENCE_LAPACK_FOUND says whether there is one.
if(TARGET corvantix_reference_lapack)
  get_property(CORVANTIX_REFERENCE_LAPACK_FOUND GLOBAL PROPERTY corvantix_reference_lapack_found)
  return()
endif()
add_library(corvantix_reference_lapack INTERFACE)
set(CORVANTIX_REFERENCE_LAPACK_FOUND FALSE)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_reference_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  find_library(CORVANTIX_REFERENCE_LAPACK liblapack.so.3 PATHS ${_reference_dir}/lapack
               NO_DEFAULT_PATH)
  find_library(CORVANTIX_REFERENCE_BLAS libblas.so.3 PATHS ${_reference_dir}/blas NO_DEFAULT_PATH)
endif()
if(CORVANTIX_REFERENCE_LAPACK AND CORVANTIX_REFERENCE_BLAS)
  get_filename_component(_lapack_dir ${CORVANTIX_REFERENCE_LAPACK} DIRECTORY)
  get_filename_component(_blas_dir ${CORVANTIX_REFERENCE_BLAS} DIRECTORY)
  target_link_libraries(corvantix_reference_lapack INTERFACE ${CORVANTIX_REFERENCE_LAPACK}
                                                             ${CORVANTIX_REFERENCE_BLAS})
  target_link_options(corvantix_reference_lapack INTERFACE "LINKER:--disable-new-dtags"
                      "LINKER:-rpath,${_lapack_dir}:${_blas_dir}")
  set(CORVANTIX_REFERENCE_LAPACK_FOUND TRUE)
  message(STATUS "Reference LAPACK for the oracle and the accuracy report: "
                 "${CORVANTIX_REFERENCE_LAPACK}")
else()
  find_package(LAPACK)
  if(LAPACK_FOUND)
    # The paths, not LAPACK::LAPACK, which is known in this directory alone.
    target_link_libraries(corvantix_reference_lapack INTERFACE ${LAPACK_LIBRARIES}
                                                               ${LAPACK_LINKER_FLAGS})
    set(CORVANTIX_REFERENCE_LAPACK_FOUND TRUE)
    message(STATUS "Debian's reference LAPACK not found: the oracle and the accuracy report use "
                   "the system's LAPACK")
  endif()
endif()
set_property(GLOBAL PROPERTY corvantix_reference_lapack_found ${CORVANTIX_REFERENCE_LAPACK_FOUND})
