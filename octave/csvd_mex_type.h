/* The decomposition of csvd_mex.c for one element type, included once per type with
 *   CSVD_T            the real type (double, float)
 *   CSVD_MX_COMPLEX   the MEX API's complex element (mxComplexDouble, mxComplexSingle)
 *   CSVD_LIB_COMPLEX  the library's (csvd_complex_double, ...), laid out the same way
 *   CSVD_BATCH        the library's batched entry (csvd_svd_batch_jobs_d, ...)
 *   CSVD_CLASS, CSVD_GET_REAL  the class of such arrays and the data of a real one
 *   CSVD_DECOMPOSE    the name of the function defined here
 * and undefines them again. No include guard: this file is meant to be included repeatedly. */

/* CSVD_DECOMPOSE(p, a, nout, plhs) decomposes every page of A as p says and sets the outputs
 * (S; U, S; or U, S, V). The library has complex forms only: a real A goes to it as the complex
 * matrix with zero imaginary parts (exactly), and the real parts of its U and V come back, which
 * requires their imaginary parts to be zero. The widening and the real parts are the only places
 * a real form of the library would change. */
static void CSVD_DECOMPOSE(const Plan* p, const mxArray* a, int nout, mxArray* plhs[]) {
  const bool real = !mxIsComplex(a);
  const size_t m = p->m, n = p->n, k = p->k, count = p->count;
  const size_t vrows = p->vcols; /* V^H: vcols-by-n, V its conjugate transpose */
  const size_t a_step = m * n, u_step = m * p->ucols, vh_step = vrows * n;

  const CSVD_MX_COMPLEX* ac;
  if (real) {
    const CSVD_T* ar = CSVD_GET_REAL(a);
    CSVD_MX_COMPLEX* w = (CSVD_MX_COMPLEX*)mxMalloc(a_step * count * sizeof *w + 1);
    for (size_t i = 0; i < a_step * count; ++i) {
      w[i].real = ar[i];
      w[i].imag = 0;
    }
    ac = w;
  } else {
    ac = (const CSVD_MX_COMPLEX*)mxGetData(a);
  }

  /* s straight into S when S is the column of values; U straight into U for complex A. */
  mxArray* s_out = p->s_matrix ? Result(p, p->srows, p->scols, CSVD_CLASS, false, true)
                               : Result(p, k, 1, CSVD_CLASS, false, false);
  CSVD_T* s = p->s_matrix ? (CSVD_T*)mxMalloc(k * count * sizeof *s + 1) : CSVD_GET_REAL(s_out);
  mxArray* u_out = NULL;
  CSVD_MX_COMPLEX* u = NULL;
  if (p->jobu != CSVD_JOB_NONE) {
    u_out = Result(p, m, p->ucols, CSVD_CLASS, !real, false);
    u = real ? (CSVD_MX_COMPLEX*)mxMalloc(u_step * count * sizeof *u + 1)
             : (CSVD_MX_COMPLEX*)mxGetData(u_out);
  }
  CSVD_MX_COMPLEX* vh = p->jobvt != CSVD_JOB_NONE
                            ? (CSVD_MX_COMPLEX*)mxMalloc(vh_step * count * sizeof *vh + 1)
                            : NULL;
  int* status = (int*)mxMalloc(count * sizeof *status + 1);

  /* At most INT_MAX pages per call; one call also for no pages, the library's to judge. */
  size_t done = 0;
  do {
    const size_t chunk = count - done < (size_t)INT_MAX ? count - done : (size_t)INT_MAX;
    const int first = CSVD_BATCH(
        CSVD_COL_MAJOR, p->jobu, p->jobvt, (int)m, (int)n, (int)chunk,
        (const CSVD_LIB_COMPLEX*)(ac ? ac + done * a_step : NULL), (int)m, (ptrdiff_t)a_step,
        s + done * k, (ptrdiff_t)k, (CSVD_LIB_COMPLEX*)(u ? u + done * u_step : NULL), (int)m,
        (ptrdiff_t)u_step, (CSVD_LIB_COMPLEX*)(vh ? vh + done * vh_step : NULL),
        vrows ? (int)vrows : 1, (ptrdiff_t)vh_step, 0, NULL, 1, 0, NULL, 1, 0, status + done, 0);
    if (first == CSVD_INVALID_ARGUMENT) ShapeError(p);
    if (first != CSVD_OK)
      for (size_t page = done; page < done + chunk; ++page)
        if (status[page] != CSVD_OK) StatusError(status[page], p, page + 1);
    done += chunk;
  } while (done < count);

  if (p->s_matrix) {
    CSVD_T* d = CSVD_GET_REAL(s_out);
    const size_t step = p->srows * p->scols;
    for (size_t page = 0; page < count; ++page)
      for (size_t j = 0; j < k; ++j) d[page * step + j + j * p->srows] = s[page * k + j];
  }
  if (u && real) {
    CSVD_T* d = CSVD_GET_REAL(u_out);
    for (size_t i = 0; i < u_step * count; ++i) {
      if (u[i].imag != 0) NotRealError();
      d[i] = u[i].real;
    }
  }
  mxArray* v_out = NULL;
  if (vh) {
    /* V(i, j) = conj(V^H(j, i)). */
    const size_t vcols = p->vcols, v_step = n * vcols;
    v_out = Result(p, n, vcols, CSVD_CLASS, !real, false);
    if (real) {
      CSVD_T* d = CSVD_GET_REAL(v_out);
      for (size_t page = 0; page < count; ++page)
        for (size_t j = 0; j < vcols; ++j)
          for (size_t i = 0; i < n; ++i) {
            const CSVD_MX_COMPLEX x = vh[page * vh_step + j + i * vrows];
            if (x.imag != 0) NotRealError();
            d[page * v_step + i + j * n] = x.real;
          }
    } else {
      CSVD_MX_COMPLEX* d = (CSVD_MX_COMPLEX*)mxGetData(v_out);
      for (size_t page = 0; page < count; ++page)
        for (size_t j = 0; j < vcols; ++j)
          for (size_t i = 0; i < n; ++i) {
            const CSVD_MX_COMPLEX x = vh[page * vh_step + j + i * vrows];
            d[page * v_step + i + j * n].real = x.real;
            d[page * v_step + i + j * n].imag = -x.imag;
          }
    }
  }

  if (nout == 1) {
    plhs[0] = s_out;
  } else {
    plhs[0] = u_out;
    plhs[1] = s_out;
    if (nout == 3) plhs[2] = v_out;
  }
  if (real) mxFree((void*)ac);
  if (p->s_matrix) mxFree(s);
  if (u && real) mxFree(u);
  mxFree(vh);
  mxFree(status);
}

#undef CSVD_T
#undef CSVD_MX_COMPLEX
#undef CSVD_LIB_COMPLEX
#undef CSVD_BATCH
#undef CSVD_CLASS
#undef CSVD_GET_REAL
#undef CSVD_DECOMPOSE
