% CSVD_SVD  Singular value decomposition A = U*S*V' of a small matrix, with the library's bits.
%
%   s = csvd_svd(A)               the singular values, a column, non-increasing
%   [U, S, V] = csvd_svd(A)       U m-by-m, S m-by-n diagonal, V n-by-n (V, not V')
%   [U, S] = csvd_svd(A)          the same without V
%   [...] = csvd_svd(A, "econ")   U m-by-k, S k-by-k, V n-by-k, k = min(m, n)
%   [...] = csvd_svd(A, 0)        "econ" when m > n, else the full decomposition
%   [...] = csvd_svd(..., "vector")  S as a column of the singular values
%   [...] = csvd_svd(..., "matrix")  S as a diagonal matrix (the default with U or V)
%
%   A is a double or single matrix, real or complex. Every result has the class of A; for a real
%   A, U and V are real. The results are the bits of the C++ call csvd::svd<double> (for single
%   A, csvd::svd<float>) on the same matrix: the routine computes every complex value in
%   extended precision and every real one in single precision, so the singular values are
%   single precision values (held in A's class; for double A scaled by a power of two where they
%   lie beyond single's range), and the same on every machine and build.
%
%   Errors (identifier: cause):
%     csvd:shape          a shape the library does not decompose (see its documentation), or
%                         an array of more than two dimensions (csvd_pagesvd takes those)
%     csvd:type           A not double or single, or sparse
%     csvd:notFinite      a NaN or infinite entry
%     csvd:outOfRange     the largest singular value beyond the normal range of A's class
%     csvd:noMemory       no memory for the working copy of a matrix longer than 8
%     csvd:noConvergence  a singular value did not converge within the routine's sweep bound
%     csvd:option         an option other than "econ", 0, "vector" or "matrix", or out of place
%     csvd:nargin, csvd:nargout  too few or too many arguments or outputs
%
%   See also csvd_pagesvd, svd.
