/* CSVD from C, where long double cannot hold the extended values: the build stops with the
   reason. */
#include "svd/csvd.h"

bool Use(float s[]) { return CSVD(0, 1, 1, 0, 0, 0, s, 0, 0); }
