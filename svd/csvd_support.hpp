// What a program that hands csvd::svd_batch a stack in slices of its own needs beside
// svd/csvd.hpp, as the Python module does: the limits of a shape, the columns of U a Job asks
// for, the threads a stack is shared among, which status a matrix reports when two causes hold,
// and the routine's floating-point environment for results that the program rounds itself.
#pragma once
#include "svd/csvd.hpp"

namespace csvd {

// Whether svd and svd_batch take m-by-n matrices with p extra columns, the leading dimensions
// aside (the limits stated at svd). Any values are compared as they are: a size beyond an int
// is outside the limits, not narrowed first.
bool shape_within(long long m, long long n, long long p);

// The columns of U that jobu asks for: none, min(m, n) or m.
int columns_of_u(Job jobu, int m, int n);
// The rows of V^H that jobvt asks for: none, min(m, n) or n.
int rows_of_vh(Job jobvt, int m, int n);

// The threads that svd_batch shares a stack of count m-by-n matrices among, the calling one
// included, for its argument threads: with 0 one per core the process may run on, fewer for a
// stack too small to keep them busy; otherwise threads, but no more than count and those cores.
// Where a thread cannot be started the call has fewer. 0 when count <= 0 or threads < 0.
int batch_threads(int m, int n, int count, int threads);

// The status of a matrix for which the causes a and b both hold (Ok where there is none): the
// one named first in InvalidArgument, NoMemory, NotFinite, OutOfRange, NoConvergence, Ok. svd and
// svd_batch decide with it, and so should a program that finds a cause of its own in their
// results (U^H E that leaves the range of the type it rounds into, say).
Status prevailing(Status a, Status b);

// The routine's floating-point environment (svd/csvd.h) from construction to destruction, on the
// thread that constructs it, as svd holds it around its own roundings: for a program that rounds
// long double results into float or double itself, so that those roundings too have the same
// bits in every caller's environment. The caller's controls come back as they were, and the
// exception flags raised meanwhile are added to its own as svd adds them.
class ModelScope {
 public:
  ModelScope();
  ~ModelScope();
  ModelScope(const ModelScope&) = delete;
  ModelScope& operator=(const ModelScope&) = delete;

 private:
  alignas(8) unsigned char state_[32];
};

}  // namespace csvd
