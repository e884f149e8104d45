# 32-bit ARM Linux with hardware floating point (armhf), where long double is a double and the
# compiler has no 128-bit integer: Debian's g++-arm-linux-gnueabihf (or clang++ with its binutils
# and libraries), run under qemu-arm from qemu-user. The library holds csvd::svd<float> and
# csvd::svd<double> there, computed with SoftExt on its portable 64-bit products.
set(corvantix_triple arm-linux-gnueabihf)
set(corvantix_processor arm)
set(corvantix_emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
