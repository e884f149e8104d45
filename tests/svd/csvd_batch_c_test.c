/* The batched call from C: each element type's entry point, the int statuses, the bits of one
 * thread and several, and the long double results against CSVD's own on the same matrix. Exits
 * with 1 and a line per failed check. */
#include <complex.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "svd/csvd.h"
#include "svd/csvd_batch.h"

enum { M = 4, N = 3, COUNT = 5, NAN_AT = 2 };

static int failures = 0;

static void Check(int ok, const char* what, int k) {
  if (!ok) {
    printf("FAILED: %s (matrix %d)\n", what, k);
    ++failures;
  }
}

/* Entry (i, j) of matrix k: exact in float, so every element type holds the same matrix. */
static double complex Entry(int k, int i, int j) {
  const double re = (double)((7 * i + 3 * j + 5 * k) % 11) / 8 - 0.5;
  const double im = (double)((2 * i + 5 * j + k) % 7) / 4 - 0.75;
  return CMPLX(re, im);
}

/* max |A - U S V^H| over the m-by-n column-major A, U m-by-m, V^H n-by-n. */
static double Residual(const double complex* a, const double* s, const double complex* u,
                       const double complex* vh) {
  double most = 0;
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < N; ++j) {
      double complex x = 0;
      for (int l = 0; l < N; ++l) x += u[i + M * l] * s[l] * vh[l + N * j];
      const double d = cabs(x - a[i + M * j]);
      if (d > most) most = d;
    }
  return most;
}

int main(void) {
  double complex a[COUNT][M * N];
  for (int k = 0; k < COUNT; ++k)
    for (int i = 0; i < M; ++i)
      for (int j = 0; j < N; ++j) a[k][i + M * j] = Entry(k, i, j);
  a[NAN_AT][1] = CMPLX(NAN, 0);

  /* Double, full U: one thread and three, the same bits; the NaN matrix alone fails. */
  double s1[COUNT][N], s3[COUNT][N];
  double complex u1[COUNT][M * M], u3[COUNT][M * M], vh1[COUNT][N * N], vh3[COUNT][N * N];
  int status1[COUNT], status3[COUNT];
  memset(u1, 0, sizeof u1);
  memset(u3, 0, sizeof u3);
  memset(vh1, 0, sizeof vh1);
  memset(vh3, 0, sizeof vh3);
  const int r1 =
      csvd_svd_batch_d(CSVD_COL_MAJOR, CSVD_JOB_FULL, true, M, N, COUNT, a[0], M, M * N, s1[0], N,
                       u1[0], M, M * M, vh1[0], N, N * N, 0, NULL, 1, 0, NULL, 1, 0, status1, 1);
  const int r3 =
      csvd_svd_batch_d(CSVD_COL_MAJOR, CSVD_JOB_FULL, true, M, N, COUNT, a[0], M, M * N, s3[0], N,
                       u3[0], M, M * M, vh3[0], N, N * N, 0, NULL, 1, 0, NULL, 1, 0, status3, 3);
  Check(r1 == CSVD_NOT_FINITE && r3 == CSVD_NOT_FINITE, "result names the NaN matrix", NAN_AT);
  for (int k = 0; k < COUNT; ++k) {
    const int want = k == NAN_AT ? CSVD_NOT_FINITE : CSVD_OK;
    Check(status1[k] == want && status3[k] == want, "status", k);
    Check(memcmp(s1[k], s3[k], sizeof s1[k]) == 0 && memcmp(u1[k], u3[k], sizeof u1[k]) == 0 &&
              memcmp(vh1[k], vh3[k], sizeof vh1[k]) == 0,
          "same bits on one thread and three", k);
    if (k != NAN_AT) /* single precision reals: 10 m units of 2^-24 of the largest value */
      Check(Residual(a[k], s1[k], u1[k], vh1[k]) <= 10 * M * 0x1p-24 * s1[k][0], "A = U S V^H", k);
    else
      Check(isnan(s1[k][0]), "NaN singular values", k);
  }

  /* Float: the same values as double's, which hold float's exactly. */
  float complex af[M * N], uf[M * M], vhf[N * N];
  float sf[N];
  int statusf = -1;
  for (int i = 0; i < M * N; ++i) af[i] = (float complex)a[0][i];
  const int rf = csvd_svd_batch_f(CSVD_COL_MAJOR, CSVD_JOB_FULL, true, M, N, 1, af, M, 0, sf, 0, uf,
                                  M, 0, vhf, N, 0, 0, NULL, 1, 0, NULL, 1, 0, &statusf, 0);
  Check(rf == CSVD_OK && statusf == CSVD_OK, "float status", 0);
  for (int l = 0; l < N; ++l) Check((double)sf[l] == s1[0][l], "float s equals double s", 0);

#if LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113
  /* Long double: CSVD's bits exactly, U as CSVD's u and V^H as the conjugate transpose of v. */
  Complex x[maxA][maxA], cu[maxA][maxA], cv[maxA][maxA];
  float cs[maxA];
  long double complex al[M * N], ul[M * M], vhl[N * N];
  long double sl[N];
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < N; ++j) x[i][j] = al[i + M * j] = a[1][i + M * j];
  Check(CSVD(x, M, N, 0, M, N, cs, cu, cv), "CSVD", 1);
  const int rl = csvd_svd_batch_ld(CSVD_COL_MAJOR, CSVD_JOB_FULL, true, M, N, 1, al, M, 0, sl, 0,
                                   ul, M, 0, vhl, N, 0, 0, NULL, 1, 0, NULL, 1, 0, NULL, 2);
  Check(rl == CSVD_OK, "long double status", 1);
  for (int l = 0; l < N; ++l) Check(sl[l] == cs[l], "long double s is CSVD's", 1);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j) Check(ul[i + M * j] == cu[i][j], "long double U is CSVD's", 1);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      Check(vhl[i + N * j] == conjl(cv[j][i]), "long double V^H is CSVD's V, adjoint", 1);
#endif

  /* Longer than maxA, through the entries with jobvt: a tall stack with the thin factors (for
   * m >= n the thin V^H is the whole n-by-n one, as want_vh gives it), and a wide matrix whose
   * thin V^H is the first m rows of its full one, bit for bit. */
  enum { TM = 12, TN = 3, WM = 3, WN = 12 };
  double complex ta[2][TM * TN], tu[2][TM * TN], tvh[2][TN * TN], tu2[2][TM * TN], tvh2[2][TN * TN];
  double ts[2][TN], ts2[2][TN];
  int tstatus[2] = {-1, -1};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < TM; ++i)
      for (int j = 0; j < TN; ++j) ta[k][i + TM * j] = Entry(k + i / 4, i % 4, j);
  const int rt = csvd_svd_batch_jobs_d(CSVD_COL_MAJOR, CSVD_JOB_THIN, CSVD_JOB_THIN, TM, TN, 2,
                                       ta[0], TM, TM * TN, ts[0], TN, tu[0], TM, TM * TN, tvh[0],
                                       TN, TN * TN, 0, NULL, 1, 0, NULL, 1, 0, tstatus, 2);
  const int rt2 = csvd_svd_batch_d(CSVD_COL_MAJOR, CSVD_JOB_THIN, true, TM, TN, 2, ta[0], TM,
                                   TM * TN, ts2[0], TN, tu2[0], TM, TM * TN, tvh2[0], TN, TN * TN,
                                   0, NULL, 1, 0, NULL, 1, 0, NULL, 1);
  Check(rt == CSVD_OK && rt2 == CSVD_OK && tstatus[0] == CSVD_OK && tstatus[1] == CSVD_OK,
        "tall status", 0);
  for (int k = 0; k < 2; ++k) {
    Check(memcmp(ts[k], ts2[k], sizeof ts[k]) == 0 && memcmp(tu[k], tu2[k], sizeof tu[k]) == 0 &&
              memcmp(tvh[k], tvh2[k], sizeof tvh[k]) == 0,
          "tall: jobvt thin and want_vh give the same bits", k);
    double most = 0;
    for (int i = 0; i < TM; ++i)
      for (int j = 0; j < TN; ++j) {
        double complex x = 0;
        for (int l = 0; l < TN; ++l) x += tu[k][i + TM * l] * ts[k][l] * tvh[k][l + TN * j];
        const double d = cabs(x - ta[k][i + TM * j]);
        if (d > most) most = d;
      }
    Check(most <= 10 * TM * 0x1p-24 * ts[k][0], "tall: A = U S V^H", k);
  }
  double complex wa[WM * WN], wu[WM * WM], wvh[WN * WN], wvh_thin[WM * WN];
  double ws[WM], ws_thin[WM];
  for (int i = 0; i < WM; ++i)
    for (int j = 0; j < WN; ++j) wa[i * WN + j] = Entry(j / 4, i, j % 4); /* row-major */
  const int rw =
      csvd_svd_batch_jobs_d(CSVD_ROW_MAJOR, CSVD_JOB_FULL, CSVD_JOB_FULL, WM, WN, 1, wa, WN, 0, ws,
                            0, wu, WM, 0, wvh, WN, 0, 0, NULL, 1, 0, NULL, 1, 0, NULL, 1);
  const int rw_thin = csvd_svd_batch_jobs_d(CSVD_ROW_MAJOR, CSVD_JOB_NONE, CSVD_JOB_THIN, WM, WN, 1,
                                            wa, WN, 0, ws_thin, 0, NULL, 1, 0, wvh_thin, WN, 0, 0,
                                            NULL, 1, 0, NULL, 1, 0, NULL, 1);
  Check(rw == CSVD_OK && rw_thin == CSVD_OK, "wide status", 0);
  Check(memcmp(ws, ws_thin, sizeof ws) == 0 && memcmp(wvh, wvh_thin, sizeof wvh_thin) == 0,
        "wide: the thin V^H is the first rows of the full one", 0);
  {
    float complex fa[WM * WN], fu[WM * WM], fvh[WM * WN];
    float fs[WM];
    for (int i = 0; i < WM * WN; ++i) fa[i] = (float complex)wa[i];
    Check(csvd_svd_batch_jobs_f(CSVD_ROW_MAJOR, CSVD_JOB_FULL, CSVD_JOB_THIN, WM, WN, 1, fa, WN, 0,
                                fs, 0, fu, WM, 0, fvh, WN, 0, 0, NULL, 1, 0, NULL, 1, 0, NULL,
                                1) == CSVD_OK,
          "wide float status", 0);
    for (int l = 0; l < WM; ++l) Check((double)fs[l] == ws[l], "wide float s equals double s", 0);
  }
#if LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113
  {
    long double complex la[WM * WN], lu[WM * WM], lvh[WN * WN];
    long double ls[WM];
    for (int i = 0; i < WM * WN; ++i) la[i] = wa[i];
    Check(csvd_svd_batch_jobs_ld(CSVD_ROW_MAJOR, CSVD_JOB_FULL, CSVD_JOB_FULL, WM, WN, 1, la, WN, 0,
                                 ls, 0, lu, WM, 0, lvh, WN, 0, 0, NULL, 1, 0, NULL, 1, 0, NULL,
                                 1) == CSVD_OK,
          "wide long double status", 0);
    for (int i = 0; i < WN * WN; ++i)
      Check((double complex)lvh[i] == wvh[i], "wide long double V^H rounds to double's", 0);
  }
#endif
  /* A job outside its values: refused. */
  Check(csvd_svd_batch_jobs_d(CSVD_ROW_MAJOR, CSVD_JOB_FULL, 3, WM, WN, 1, wa, WN, 0, ws, 0, wu, WM,
                              0, wvh, WN, 0, 0, NULL, 1, 0, NULL, 1, 0, NULL,
                              1) == CSVD_INVALID_ARGUMENT,
        "jobvt 3 refused", 0);
  Check(CSVD_NO_MEMORY == 5, "CSVD_NO_MEMORY follows CSVD_OUT_OF_RANGE", 0);
  /* Real stacks: the real parts of the matrices above, through the real entries, have the bits
   * of the complex entry on them with imaginary parts +0, and its imaginary parts are zeros; the
   * thin V^H of the jobs form is the first rows of the full one. */
  double ar[COUNT][M * N], sr[COUNT][N], ur[COUNT][M * M], vhr[COUNT][N * N], vht[COUNT][N * N];
  double complex az[COUNT][M * N];
  int statusr[COUNT], statusz[COUNT];
  for (int k = 0; k < COUNT; ++k)
    for (int i = 0; i < M * N; ++i) az[k][i] = CMPLX(ar[k][i] = creal(a[k][i]), 0.0);
  memset(vht, 0, sizeof vht);
  const int rr = csvd_svd_batch_real_d(CSVD_COL_MAJOR, CSVD_JOB_FULL, true, M, N, COUNT, ar[0], M,
                                       M * N, sr[0], N, ur[0], M, M * M, vhr[0], N, N * N, 0, NULL,
                                       1, 0, NULL, 1, 0, statusr, 2);
  const int rz =
      csvd_svd_batch_d(CSVD_COL_MAJOR, CSVD_JOB_FULL, true, M, N, COUNT, az[0], M, M * N, s1[0], N,
                       u1[0], M, M * M, vh1[0], N, N * N, 0, NULL, 1, 0, NULL, 1, 0, statusz, 2);
  const int rrt = csvd_svd_batch_real_jobs_d(CSVD_COL_MAJOR, CSVD_JOB_NONE, CSVD_JOB_THIN, M, N,
                                             COUNT, ar[0], M, M * N, s3[0], N, NULL, 1, 0, vht[0],
                                             N, N * N, 0, NULL, 1, 0, NULL, 1, 0, NULL, 0);
  Check(rr == rz && rrt == rz && rr == CSVD_NOT_FINITE, "real results name the NaN matrix", NAN_AT);
  for (int k = 0; k < COUNT; ++k) {
    Check(statusr[k] == statusz[k], "real status", k);
    Check(memcmp(sr[k], s1[k], sizeof sr[k]) == 0 && memcmp(s3[k], s1[k], sizeof sr[k]) == 0,
          "real s", k);
    if (k == NAN_AT) continue;
    for (int i = 0; i < M * M; ++i)
      Check(memcmp(&ur[k][i], &(double){creal(u1[k][i])}, sizeof(double)) == 0 &&
                cimag(u1[k][i]) == 0,
            "real U: the complex U's real parts", k);
    for (int i = 0; i < N * N; ++i)
      Check(memcmp(&vhr[k][i], &(double){creal(vh1[k][i])}, sizeof(double)) == 0 &&
                cimag(vh1[k][i]) == 0 && vht[k][i] == vhr[k][i],
            "real V^H: the complex V^H's real parts", k);
  }

  /* A layout outside its values: refused, the status array untouched. */
  int untouched[COUNT] = {-7, -7, -7, -7, -7};
  const int bad =
      csvd_svd_batch_d(2, CSVD_JOB_FULL, true, M, N, COUNT, a[0], M, M * N, s1[0], N, u1[0], M,
                       M * M, vh1[0], N, N * N, 0, NULL, 1, 0, NULL, 1, 0, untouched, 1);
  Check(bad == CSVD_INVALID_ARGUMENT && untouched[0] == -7 && untouched[COUNT - 1] == -7,
        "layout 2 refused", 0);

  if (failures == 0) printf("csvd_batch_c_test: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
