/* The MEX gateway of csvd_svd and csvd_pagesvd, for Octave and MATLAB: the library's batched C
 * entries (svd/csvd_batch.h) behind the calling forms of svd and pagesvd. One source, built once
 * per function with CSVD_MEX_PAGES 0 (csvd_svd) or 1 (csvd_pagesvd), on the interleaved complex
 * API (MX_HAS_INTERLEAVED_COMPLEX, Octave 7 and MATLAB R2018a or later).
 *
 * Every page gets the bits of csvd::svd<double> (csvd::svd<float> for single input) on the same
 * matrix: U as the library gives it, S from its singular values, V the conjugate transpose of its
 * V^H. Shapes are the library's to accept or refuse: its InvalidArgument becomes the error
 * csvd:shape, so that the bindings serve whatever shapes the library serves. */
#include <limits.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "mex.h"
#include "svd/csvd_batch.h"

#if !MX_HAS_INTERLEAVED_COMPLEX
#error \
    "csvd_mex.c is written for the interleaved complex API: build with -DMX_HAS_INTERLEAVED_COMPLEX=1 (MATLAB: mex -R2018a)"
#endif
#ifndef CSVD_MEX_PAGES
#error "define CSVD_MEX_PAGES: 0 builds csvd_svd, 1 csvd_pagesvd"
#endif

/* What one call computes and returns, from its arguments and the number of outputs. */
typedef struct {
  size_t m, n, k; /* the shape of each page, k = min(m, n) */
  size_t count;   /* the number of pages: the product of the dimensions after two */
  mwSize ndims;   /* the dimensions of A, for those of the results */
  const mwSize* dims;
  int jobu, jobvt;     /* CSVD_JOB_NONE, _THIN or _FULL, for U and for V^H */
  size_t ucols, vcols; /* the columns of U and V returned (vcols: the rows of V^H) */
  bool s_matrix;       /* S as a diagonal srows-by-scols matrix (else a column of k) */
  size_t srows, scols;
  bool single; /* A is single (else double) */
} Plan;

static const char* FunctionName(void) { return CSVD_MEX_PAGES ? "csvd_pagesvd" : "csvd_svd"; }

/* "2x3x4" for the dimensions of an array, as messages name them. */
static void ShapeText(char* out, size_t size, mwSize ndims, const mwSize* dims) {
  size_t used = 0;
  out[0] = '\0';
  for (mwSize d = 0; d < ndims && used < size; ++d) {
    const int w = snprintf(out + used, size - used, d ? "x%zu" : "%zu", (size_t)dims[d]);
    if (w < 0) break;
    used += (size_t)w;
  }
}

static void ShapeError(const Plan* p) {
  mexErrMsgIdAndTxt("csvd:shape", "the library does not decompose a %zu-by-%zu matrix",
                    (size_t)p->m, (size_t)p->n);
}

/* The error for a page's status (page counted from 1; 0 for csvd_svd's one matrix). */
static void StatusError(int status, const Plan* p, size_t page) {
  char where[64] = "A";
  if (CSVD_MEX_PAGES) snprintf(where, sizeof where, "page %zu of A", page);
  switch (status) {
    case CSVD_INVALID_ARGUMENT:
      ShapeError(p);
      break;
    case CSVD_NOT_FINITE:
      mexErrMsgIdAndTxt("csvd:notFinite", "%s has a NaN or infinite entry", where);
      break;
    case CSVD_NO_CONVERGENCE:
      mexErrMsgIdAndTxt("csvd:noConvergence",
                        "a singular value of %s did not converge within the sweep bound", where);
      break;
    case CSVD_OUT_OF_RANGE:
      mexErrMsgIdAndTxt("csvd:outOfRange",
                        "the largest singular value of %s lies beyond the normal range of %s",
                        where, p->single ? "single" : "double");
      break;
    case CSVD_NO_MEMORY:
      mexErrMsgIdAndTxt("csvd:noMemory", "no memory for the working copy of %s (%zu-by-%zu)", where,
                        p->m, p->n);
      break;
    default:
      mexErrMsgIdAndTxt("csvd:status", "the library returned status %d for %s", status, where);
  }
}

/* A result with the dimensions rows, cols, then those of A after the first two; zeroed or not.
 * Complex data is reached through mxGetData and mxSetData, which in the interleaved API are the
 * interleaved elements: Octave 7's typed accessors refuse complex singles, and its complex arrays
 * come with storage for half their elements (writing them all corrupts its heap). So a complex
 * result gets storage of its own from mxMalloc, which the array then owns; mxSetData leaves the
 * old storage to the caller, hence the mxFree, as in MATLAB. */
static mxArray* Result(const Plan* p, size_t rows, size_t cols, mxClassID cls, bool complex,
                       bool zeroed) {
  mwSize dims[64];
  const size_t nd = p->ndims < 2 ? 2 : (size_t)p->ndims;
  if (nd > sizeof dims / sizeof dims[0])
    mexErrMsgIdAndTxt("csvd:shape", "A has %zu dimensions, more than %zu", nd,
                      sizeof dims / sizeof dims[0]);
  dims[0] = (mwSize)rows;
  dims[1] = (mwSize)cols;
  size_t elements = rows * cols;
  for (size_t d = 2; d < nd; ++d) {
    dims[d] = p->dims[d];
    elements *= (size_t)p->dims[d];
  }
  if (!complex)
    return zeroed ? mxCreateNumericArray((mwSize)nd, dims, cls, mxREAL)
                  : mxCreateUninitNumericArray((mwSize)nd, dims, cls, mxREAL);
  mxArray* x = mxCreateNumericArray((mwSize)nd, dims, cls, mxCOMPLEX);
  const size_t size = 2 * (cls == mxDOUBLE_CLASS ? sizeof(double) : sizeof(float));
  void* old = mxGetData(x);
  mxSetData(x, zeroed ? mxCalloc(elements + 1, size) : mxMalloc((elements + 1) * size));
  mxFree(old);
  return x;
}

/* The decomposition for one element type: csvd_mex_type.h with its macros set. */
#define CSVD_T double
#define CSVD_MX_COMPLEX mxComplexDouble
#define CSVD_LIB_COMPLEX csvd_complex_double
#define CSVD_BATCH csvd_svd_batch_jobs_d
#define CSVD_BATCH_REAL csvd_svd_batch_real_jobs_d
#define CSVD_CLASS mxDOUBLE_CLASS
#define CSVD_GET_REAL mxGetDoubles
#define CSVD_DECOMPOSE DecomposeDouble
#include "csvd_mex_type.h"

#define CSVD_T float
#define CSVD_MX_COMPLEX mxComplexSingle
#define CSVD_LIB_COMPLEX csvd_complex_float
#define CSVD_BATCH csvd_svd_batch_jobs_f
#define CSVD_BATCH_REAL csvd_svd_batch_real_jobs_f
#define CSVD_CLASS mxSINGLE_CLASS
#define CSVD_GET_REAL mxGetSingles
#define CSVD_DECOMPOSE DecomposeSingle
#include "csvd_mex_type.h"

/* Whether x is the text word, in any case. */
static bool IsWord(const mxArray* x, const char* word) {
  if (!mxIsChar(x) || mxGetNumberOfElements(x) != strlen(word)) return false;
  char* text = mxArrayToString(x);
  bool same = text != NULL;
  for (size_t i = 0; same && word[i]; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    same = c == word[i];
  }
  mxFree(text);
  return same;
}

static bool IsZero(const mxArray* x) {
  return mxIsNumeric(x) && !mxIsComplex(x) && !mxIsSparse(x) && mxGetNumberOfElements(x) == 1 &&
         mxGetScalar(x) == 0;
}

static void OptionError(int position) {
  if (CSVD_MEX_PAGES)
    mexErrMsgIdAndTxt("csvd:option",
                      "argument %d must be \"econ\" (second only), \"vector\" or \"matrix\"",
                      position);
  mexErrMsgIdAndTxt("csvd:option",
                    "argument %d must be \"econ\" or 0 (second only), \"vector\" or \"matrix\"",
                    position);
}

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs < 1) mexErrMsgIdAndTxt("csvd:nargin", "needs the matrix A; see help %s", FunctionName());
  if (nrhs > 3)
    mexErrMsgIdAndTxt("csvd:nargin", "takes at most 3 arguments, not %d; see help %s", nrhs,
                      FunctionName());
  if (nlhs > 3) mexErrMsgIdAndTxt("csvd:nargout", "gives at most 3 outputs, not %d", nlhs);
  const int nout = nlhs < 1 ? 1 : nlhs;

  /* The options: "econ" (or, for csvd_svd, 0) second, then the output form last. */
  bool econ = false, zero = false;
  int form = -1; /* 0 "vector", 1 "matrix", -1 the default for the number of outputs */
  for (int i = 1; i < nrhs; ++i) {
    const mxArray* x = prhs[i];
    if (i == 1 && IsWord(x, "econ"))
      econ = true;
    else if (i == 1 && !CSVD_MEX_PAGES && IsZero(x))
      zero = true;
    else if ((i == 1 || econ || zero) && IsWord(x, "vector"))
      form = 0;
    else if ((i == 1 || econ || zero) && IsWord(x, "matrix"))
      form = 1;
    else
      OptionError(i + 1);
  }

  const mxArray* a = prhs[0];
  if (mxIsSparse(a))
    mexErrMsgIdAndTxt("csvd:type", "A is sparse: give full(A), of class double or single");
  if (!mxIsDouble(a) && !mxIsSingle(a))
    mexErrMsgIdAndTxt("csvd:type", "A is of class %s: it must be double or single",
                      mxGetClassName(a));

  Plan p;
  p.ndims = mxGetNumberOfDimensions(a);
  p.dims = mxGetDimensions(a);
  if (!CSVD_MEX_PAGES && p.ndims > 2) {
    char shape[256];
    ShapeText(shape, sizeof shape, p.ndims, p.dims);
    mexErrMsgIdAndTxt("csvd:shape", "A is %s: a matrix is needed (csvd_pagesvd takes pages)",
                      shape);
  }
  p.m = (size_t)p.dims[0];
  p.n = (size_t)p.dims[1];
  p.k = p.m < p.n ? p.m : p.n;
  p.count = 1;
  for (mwSize d = 2; d < p.ndims; ++d) p.count *= (size_t)p.dims[d];
  if (p.m > INT_MAX || p.n > INT_MAX) ShapeError(&p);

  /* "econ", and 0 for a tall matrix: the first k columns of U, S k-by-k, V n-by-k. */
  const bool thin = econ || (zero && p.m > p.n);
  p.jobu = nout == 1 ? CSVD_JOB_NONE : thin ? CSVD_JOB_THIN : CSVD_JOB_FULL;
  p.jobvt = nout < 3 ? CSVD_JOB_NONE : thin ? CSVD_JOB_THIN : CSVD_JOB_FULL;
  p.single = mxIsSingle(a);
  p.ucols = thin ? p.k : p.m;
  p.vcols = thin ? p.k : p.n;
  p.s_matrix = form < 0 ? nout > 1 : form == 1;
  p.srows = thin ? p.k : p.m;
  p.scols = thin ? p.k : p.n;

  if (mxIsDouble(a))
    DecomposeDouble(&p, a, nout, plhs);
  else
    DecomposeSingle(&p, a, nout, plhs);
}
