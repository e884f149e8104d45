/* The decomposition of csvd_mex.c for one element type, included once per type with
 *   CSVD_T            the real type (double, float)
 *   CSVD_MX_COMPLEX   the MEX API's complex element (mxComplexDouble, mxComplexSingle)
 *   CSVD_LIB_COMPLEX  the library's (csvd_complex_double, ...), laid out the same way
 *   CSVD_BATCH        the library's batched entry (csvd_svd_batch_jobs_d, ...)
 *   CSVD_BATCH_REAL   its real form (csvd_svd_batch_real_jobs_d, ...)
 *   CSVD_CLASS, CSVD_GET_REAL  the class of such arrays and the data of a real one
 *   CSVD_DECOMPOSE    the name of the function defined here
 * and undefines them again. No include guard: this file is meant to be included repeatedly. */

/* CSVD_DECOMPOSE(p, a, nout, plhs) decomposes every page of A as p says and sets the outputs
 * (S; U, S; or U, S, V). A real A goes to the library's real form, whose every bit is the real
 * part of what the complex form gives on the same values with imaginary parts +0: its U goes
 * straight into U, as a complex A's does, and V is the transpose of its V^H. */
static void CSVD_DECOMPOSE(const Plan* p, const mxArray* a, int nout, mxArray* plhs[]) {
  const bool real = !mxIsComplex(a);
  const size_t m = p->m, n = p->n, k = p->k, count = p->count;
  const size_t vrows = p->vcols; /* V^H: vcols-by-n, V its conjugate transpose */
  const size_t a_step = m * n, u_step = m * p->ucols, vh_step = vrows * n;

  /* The data of A, U and V^H: the real arrays for real A, else the complex ones. An empty A may
   * have no data (null), which the library takes for no pages. */
  const CSVD_T* ar = real ? CSVD_GET_REAL(a) : NULL;
  const CSVD_MX_COMPLEX* ac = real ? NULL : (const CSVD_MX_COMPLEX*)mxGetData(a);

  /* s straight into S when S is the column of values; U straight into U. */
  mxArray* s_out = p->s_matrix ? Result(p, p->srows, p->scols, CSVD_CLASS, false, true)
                               : Result(p, k, 1, CSVD_CLASS, false, false);
  CSVD_T* s = p->s_matrix ? (CSVD_T*)mxMalloc(k * count * sizeof *s + 1) : CSVD_GET_REAL(s_out);
  mxArray* u_out = NULL;
  CSVD_T* ur = NULL;
  CSVD_MX_COMPLEX* uc = NULL;
  if (p->jobu != CSVD_JOB_NONE) {
    u_out = Result(p, m, p->ucols, CSVD_CLASS, !real, false);
    if (real)
      ur = CSVD_GET_REAL(u_out);
    else
      uc = (CSVD_MX_COMPLEX*)mxGetData(u_out);
  }
  CSVD_T* vhr = NULL;
  CSVD_MX_COMPLEX* vhc = NULL;
  if (p->jobvt != CSVD_JOB_NONE) {
    if (real)
      vhr = (CSVD_T*)mxMalloc(vh_step * count * sizeof *vhr + 1);
    else
      vhc = (CSVD_MX_COMPLEX*)mxMalloc(vh_step * count * sizeof *vhc + 1);
  }
  int* status = (int*)mxMalloc(count * sizeof *status + 1);

  /* At most INT_MAX pages per call; one call also for no pages, the library's to judge. */
  size_t done = 0;
  do {
    const size_t chunk = count - done < (size_t)INT_MAX ? count - done : (size_t)INT_MAX;
    const int ldvh = vrows ? (int)vrows : 1;
    const int first =
        real ? CSVD_BATCH_REAL(CSVD_COL_MAJOR, p->jobu, p->jobvt, (int)m, (int)n, (int)chunk,
                               ar ? ar + done * a_step : NULL, (int)m, (ptrdiff_t)a_step,
                               s + done * k, (ptrdiff_t)k, ur ? ur + done * u_step : NULL, (int)m,
                               (ptrdiff_t)u_step, vhr ? vhr + done * vh_step : NULL, ldvh,
                               (ptrdiff_t)vh_step, 0, NULL, 1, 0, NULL, 1, 0, status + done, 0)
             : CSVD_BATCH(CSVD_COL_MAJOR, p->jobu, p->jobvt, (int)m, (int)n, (int)chunk,
                          (const CSVD_LIB_COMPLEX*)(ac ? ac + done * a_step : NULL), (int)m,
                          (ptrdiff_t)a_step, s + done * k, (ptrdiff_t)k,
                          (CSVD_LIB_COMPLEX*)(uc ? uc + done * u_step : NULL), (int)m,
                          (ptrdiff_t)u_step, (CSVD_LIB_COMPLEX*)(vhc ? vhc + done * vh_step : NULL),
                          ldvh, (ptrdiff_t)vh_step, 0, NULL, 1, 0, NULL, 1, 0, status + done, 0);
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
  mxArray* v_out = NULL;
  if (p->jobvt != CSVD_JOB_NONE) {
    /* V(i, j) = conj(V^H(j, i)); a real V^H's transpose. */
    const size_t vcols = p->vcols, v_step = n * vcols;
    v_out = Result(p, n, vcols, CSVD_CLASS, !real, false);
    if (real) {
      CSVD_T* d = CSVD_GET_REAL(v_out);
      for (size_t page = 0; page < count; ++page)
        for (size_t j = 0; j < vcols; ++j)
          for (size_t i = 0; i < n; ++i)
            d[page * v_step + i + j * n] = vhr[page * vh_step + j + i * vrows];
    } else {
      CSVD_MX_COMPLEX* d = (CSVD_MX_COMPLEX*)mxGetData(v_out);
      for (size_t page = 0; page < count; ++page)
        for (size_t j = 0; j < vcols; ++j)
          for (size_t i = 0; i < n; ++i) {
            const CSVD_MX_COMPLEX x = vhc[page * vh_step + j + i * vrows];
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
  if (p->s_matrix) mxFree(s);
  mxFree(vhr);
  mxFree(vhc);
  mxFree(status);
}

#undef CSVD_T
#undef CSVD_MX_COMPLEX
#undef CSVD_LIB_COMPLEX
#undef CSVD_BATCH
#undef CSVD_BATCH_REAL
#undef CSVD_CLASS
#undef CSVD_GET_REAL
#undef CSVD_DECOMPOSE
