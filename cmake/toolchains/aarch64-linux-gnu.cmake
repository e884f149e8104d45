# 64-bit ARM Linux, where long double is binary128: Debian's g++-aarch64-linux-gnu (or clang++ with
# its binutils and libraries), run under qemu-aarch64 from qemu-user.
set(corvantix_triple aarch64-linux-gnu)
set(corvantix_processor aarch64)
set(corvantix_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
