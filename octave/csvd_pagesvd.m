% CSVD_PAGESVD  Singular value decompositions of the pages of an array, with the library's bits.
%
%   S = csvd_pagesvd(X)               the singular values of each page X(:, :, i, ...): an
%                                     array k-by-1-by-(the dimensions of X after two)
%   [U, S, V] = csvd_pagesvd(X)       X(:, :, i) = U(:, :, i) * S(:, :, i) * V(:, :, i)' for every
%                                     page: U m-by-m-by-..., S m-by-n-by-..., V n-by-n-by-...
%   [U, S] = csvd_pagesvd(X)          the same without V
%   [...] = csvd_pagesvd(X, "econ")   U m-by-k-by-..., S k-by-k-by-..., V n-by-k-by-...
%   [...] = csvd_pagesvd(..., "vector")  S as columns of the singular values
%   [...] = csvd_pagesvd(..., "matrix")  S as diagonal matrices (the default with U or V)
%
%   X is a double or single array, real or complex, of m-by-n pages. Every page gets the bits
%   that csvd_svd gives that matrix (those of csvd::svd<double>, or <float> for single X), and
%   the pages are shared among the machine's cores. Every result has the class of X; for a real X,
%   U and V are real.
%
%   Errors: those of csvd_svd, the message naming the first page at fault (csvd:notFinite,
%   csvd:outOfRange, csvd:noConvergence, csvd:noMemory); csvd:shape for pages whose shape the library does not
%   decompose; csvd:option for 0 or another option than "econ", "vector" or "matrix".
%
%   See also csvd_svd, pagesvd.
