// svd/csvd_support.hpp: the library's own rules, given to programs outside it. batch_threads is
// in svd/csvd_batch.cpp, beside the batched call that follows it.
#include "svd/csvd_support.hpp"

#include <new>

#include "svd/csvd_api_internal.h"
#include "svd/csvd_entry.h"
#include "svd/model_environment.h"

namespace csvd {

bool shape_within(long long m, long long n, long long p) {
  return csvd_internal::ShapeWithin(m, n, p);
}

int columns_of_u(Job jobu, int m, int n) { return detail::ColumnsOfU(jobu, m, n); }

int rows_of_vh(Job jobvt, int m, int n) { return detail::RowsOfVh(jobvt, m, n); }

namespace {

// The higher, the sooner a status is named.
int Rank(Status status) {
  switch (status) {
    case Status::Ok:
      return 0;
    case Status::NoConvergence:
      return 1;
    case Status::OutOfRange:
      return 2;
    case Status::NotFinite:
      return 3;
    case Status::NoMemory:
      return 4;
    case Status::InvalidArgument:
      return 5;
  }
  return 5;  // not a status: as a refusal
}

}  // namespace

Status prevailing(Status a, Status b) { return Rank(b) > Rank(a) ? b : a; }

using Environment = csvd_internal::ModelEnvironment;
static_assert(sizeof(Environment) <= 32 && alignof(Environment) <= 8,
              "ModelScope's storage holds the environment");

ModelScope::ModelScope() { new (state_) Environment(); }

ModelScope::~ModelScope() { std::launder(reinterpret_cast<Environment*>(state_))->~Environment(); }

}  // namespace csvd
