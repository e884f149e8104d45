# A Linux target reached with one of Debian's cross toolchains, its programs run on the build
# machine under qemu's user-mode emulator. A toolchain file per target sets three variables and
# includes this one:
#   corvantix_triple     the GNU triple: the cross compilers' prefix, and /usr/<triple> holds the
#                        target's C and C++ libraries (Debian's libc6-<arch>-cross and the like)
#   corvantix_processor  CMAKE_SYSTEM_PROCESSOR for the target
#   corvantix_emulator   the qemu-user program for the target, e.g. qemu-aarch64
# The compilers default to <triple>-gcc and <triple>-g++; -DCMAKE_CXX_COMPILER=clang++
# -DCMAKE_C_COMPILER=clang takes clang instead, which is pointed at the same target, binutils and
# libraries through CMAKE_<LANG>_COMPILER_TARGET.
#
# The programs are linked against the target's shared libraries, and the emulator finds them, and
# the dynamic loader, with -L /usr/<triple>: the tests then run as on the target itself, and no
# static link of the C library is needed (which warns about every program that could resolve
# host names, as GoogleTest's can).
if(NOT corvantix_triple OR NOT corvantix_processor OR NOT corvantix_emulator)
  message(FATAL_ERROR "linux-cross.cmake is included by a target's toolchain file, which sets "
                      "corvantix_triple, corvantix_processor and corvantix_emulator")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${corvantix_processor})

if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${corvantix_triple}-g++)
endif()
if(NOT CMAKE_C_COMPILER)  # GoogleTest's own project enables C
  set(CMAKE_C_COMPILER ${corvantix_triple}-gcc)
endif()
set(CMAKE_CXX_COMPILER_TARGET ${corvantix_triple})  # read by clang only
set(CMAKE_C_COMPILER_TARGET ${corvantix_triple})

# Libraries, headers and packages come from the target's tree only, so that nothing built for the
# host (its GoogleTest, its LAPACK) is taken; programs run at build time are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${corvantix_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# add_test and gtest_discover_tests put this before the target's programs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${corvantix_emulator} -L /usr/${corvantix_triple})
