// A stack of channel matrices, one per subcarrier, decomposed in one call on every core: the
// 4x4 complex<float> matrix H of each of 16,384 subcarriers, held one after the other in
// row-major order as a NumPy array of shape (16384, 4, 4) would hold them. From the singular
// values come the gains of the parallel channels and the capacity at a given signal-to-noise
// ratio; U and V^H are checked, A = U S V^H for every matrix, and one matrix against a single
// svd call, bit for bit. The exit status is 1 when a check fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "svd/csvd.hpp"

namespace {

using cf = std::complex<float>;
constexpr int kCarriers = 16384, m = 4;  // m-by-m channels, m transmit and receive antennas
constexpr float kUlp = 0x1p-24f;         // the routine's reals are single precision

}  // namespace

int main() {
  // Rayleigh fading: independent complex Gaussian entries of unit variance.
  std::mt19937 g(7);
  std::normal_distribution<float> gauss(0.0f, std::sqrt(0.5f));
  std::vector<cf> h(std::size_t(kCarriers) * m * m);
  for (cf& x : h) {
    const float re = gauss(g);
    x = cf(re, gauss(g));
  }

  // Matrix k of each array starts k strides on: here the arrays are contiguous stacks.
  std::vector<float> s(std::size_t(kCarriers) * m);
  std::vector<cf> u(h.size()), vh(h.size());
  std::vector<csvd::Status> status(kCarriers);
  const auto start = std::chrono::steady_clock::now();
  const csvd::Status first =
      csvd::svd_batch(csvd::Layout::RowMajor, csvd::Job::Full, true, m, m, kCarriers, h.data(), m,
                      m * m, s.data(), m, u.data(), m, m * m, vh.data(), m, m * m, status.data());
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (first != csvd::Status::Ok) {
    const auto bad = std::find_if(status.begin(), status.end(),
                                  [](csvd::Status x) { return x != csvd::Status::Ok; });
    std::printf("svd_batch: %s at subcarrier %td\n", csvd::to_string(first), bad - status.begin());
    return 1;
  }

  // |H - U S V^H| within 30 m units of 2^-24 of the largest singular value, for every matrix.
  double worst = 0, capacity = 0;
  const double snr = 100;  // 20 dB, shared equally by the m streams
  for (std::size_t k = 0; k < std::size_t(kCarriers); ++k) {
    const cf *hk = &h[k * m * m], *uk = &u[k * m * m], *vk = &vh[k * m * m];
    const float* sk = &s[k * m];
    double err = 0;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        std::complex<double> x = 0;
        for (int l = 0; l < m; ++l)
          x += std::complex<double>(uk[i * m + l]) * double(sk[l]) *
               std::complex<double>(vk[l * m + j]);
        err = std::max(err, std::abs(x - std::complex<double>(hk[i * m + j])));
      }
    worst = std::max(worst, err / (double(sk[0]) * m * kUlp));
    for (int l = 0; l < m; ++l) capacity += std::log2(1 + snr / m * double(sk[l]) * sk[l]);
  }

  // The batch gives each matrix the bits of one call.
  const int k = kCarriers / 2;
  float s1[m];
  cf u1[m * m], vh1[m * m];
  csvd::svd(csvd::Layout::RowMajor, csvd::Job::Full, true, m, m, &h[std::size_t(k) * m * m], m, s1,
            u1, m, vh1, m);
  const std::size_t at = std::size_t(k) * m;
  const bool same = std::memcmp(s1, &s[at], sizeof s1) == 0 &&
                    std::memcmp(u1, &u[at * m], sizeof u1) == 0 &&
                    std::memcmp(vh1, &vh[at * m], sizeof vh1) == 0;

  std::printf("%d subcarriers, %dx%d channels: %.1f ms\n", kCarriers, m, m, ms);
  std::printf("mean capacity at 20 dB: %.2f bit/s/Hz\n", capacity / kCarriers);
  std::printf("largest |H - U S V^H| / (s[0] m 2^-24): %.2f\n", worst);
  std::printf("subcarrier %d as one svd call: %s\n", k, same ? "same bits" : "DIFFERENT");
  return worst <= 30 && same ? 0 : 1;
}
