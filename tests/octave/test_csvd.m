% test_csvd.m DUMP: csvd_svd and csvd_pagesvd against the bits of csvd::svd in DUMP (written by
% csvd_refdump), and their calling forms, shapes, classes, pages, errors and help text.
%   octave-cli --norc --path <dir of csvd_svd.mex> test_csvd.m <dump>
% Ends with "N passed, N failed" and exits 1 when a check failed.
1;  % a script file whose functions follow

function ok = check(cond, what)
  global passed failed
  ok = logical(cond);
  if ok
    passed += 1;
  else
    failed += 1;
    printf("FAILED: %s\n", what);
  end
end

% The bits of x, one row of hex per element, the real parts and then the imaginary ones.
function h = bits(x)
  h = num2hex(real(x(:)));
  if iscomplex(x)
    h = [h; num2hex(imag(x(:)))];
  end
end

% Whether got has the bits, shape and class of ref; ref is complex as the library returns it.
% A real result (real A, or Octave's narrowing of a complex one whose imaginary parts are all
% zero) must have ref's real parts and ref zero imaginary parts.
function ok = same(got, ref, cls, must_be_real, what)
  ok = check(isequal(size(got), size(ref)), sprintf("%s: size %s, not %s", what,
             mat2str(size(got)), mat2str(size(ref))));
  ok = ok && check(strcmp(class(got), cls), sprintf("%s: class %s, not %s", what, class(got), cls));
  if ~ok
    return;
  end
  if must_be_real
    ok = check(isreal(got), sprintf("%s: complex for real A", what));
  end
  re = isequal(bits(real(got)), bits(real(ref)));
  if iscomplex(got)
    im = isequal(bits(imag(got)), bits(imag(ref)));
  else
    im = all(imag(ref(:)) == 0);
  end
  ok = ok && check(re && im, sprintf("%s: bits differ from csvd::svd's", what));
end

% The dump: one struct per matrix with A and, per call (jobu and jobvt N, S or A), the results.
function cases = read_dump(file)
  fid = fopen(file, "r");
  if fid < 0
    error("cannot open %s", file);
  end
  cases = {};
  c = [];
  while true
    line = fgetl(fid);
    if ~ischar(line)
      break;
    end
    t = strsplit(line, " ");
    switch t{1}
      case "matrix"
        c = struct("group", str2double(t{2}), "type", t{3}, "real", strcmp(t{4}, "real"),
                   "m", str2double(t{5}), "n", str2double(t{6}), "a", [], "calls", struct());
      case "a"
        v = values(t, c.type);
        if c.real
          c.a = reshape(v, c.m, c.n);
        else
          c.a = complex(reshape(v(1:2:end), c.m, c.n), reshape(v(2:2:end), c.m, c.n));
        end
      case "call"
        key = [t{2}, t{3}];
        c.calls.(key) = struct("status", str2double(t{4}));
      case {"s", "u", "vh"}
        v = values(t, c.type);
        if ~strcmp(t{1}, "s")
          v = complex(v(1:2:end), v(2:2:end));
        end
        c.calls.(key).(t{1}) = v;
      case "end"
        cases{end + 1} = c;
    end
  end
  fclose(fid);
end

function v = values(t, type)
  n = str2double(t{2});
  if n == 0
    v = zeros(0, 1);
  elseif strcmp(type, "single")
    v = hex2num(char(t(3:end)'), "single");
  elseif strcmp(type, "double")
    v = hex2num(char(t(3:end)'));
  else
    v = zeros(n, 1);  % extended: the Fortran test's, not read here
  end
end

% The expected results of one call of the dump: U (m-by-ucols), s, V = (V^H)' (n-by-vrows).
function [U, s, V] = expected(c, call)
  r = c.calls.(call);
  s = r.s;
  U = reshape(r.u, c.m, []);
  V = reshape(r.vh, [], c.n)';
end

function S = diagonal(s, rows, cols, cls)
  S = zeros(rows, cols, cls);
  for j = 1:numel(s)
    S(j, j) = s(j);
  end
end

% Every calling form of csvd_svd on one matrix of the dump.
function check_forms(c)
  A = c.a;
  cls = class(A);
  m = c.m;
  n = c.n;
  k = min(m, n);
  what = sprintf("%s %s %dx%d (group %d)", c.type, ifelse(c.real, "real", "complex"), m, n, c.group);
  for key = fieldnames(c.calls)'
    check(c.calls.(key{1}).status == 0, sprintf("%s: dump status %s", what, key{1}));
  end

  [~, s0] = expected(c, "NN");
  same(csvd_svd(A), s0, cls, true, [what " s = csvd_svd(A)"]);
  same(csvd_svd(A, "econ"), s0, cls, true, [what " s = csvd_svd(A, 'econ')"]);
  same(csvd_svd(A, 0), s0, cls, true, [what " s = csvd_svd(A, 0)"]);
  same(csvd_svd(A, "vector"), s0, cls, true, [what " s = csvd_svd(A, 'vector')"]);
  same(csvd_svd(A, "MATRIX"), diagonal(s0, m, n, cls), cls, true, [what " S = csvd_svd(A, 'matrix')"]);
  same(csvd_svd(A, "econ", "matrix"), diagonal(s0, k, k, cls), cls, true,
       [what " S = csvd_svd(A, 'econ', 'matrix')"]);

  % Full: U m-by-m, S m-by-n, V n-by-n.
  [Ue, se, Ve] = expected(c, "AA");
  [U, S, V] = csvd_svd(A);
  same(U, Ue, cls, c.real, [what " full U"]);
  same(S, diagonal(se, m, n, cls), cls, true, [what " full S"]);
  same(V, Ve, cls, c.real, [what " full V"]);
  % V, not V': A = U S V' to single precision, in units of 2^-24 times the size (the routine's
  % reals are single precision).
  tol = 10 * max(m, n) * 2^-24 * max([se; realmin(cls)]);
  check(norm(double(U) * double(S) * double(V)' - double(A), 1) <= tol * max(m, n),
        [what " A = U S V'"]);
  [U, s, V] = csvd_svd(A, "vector");
  same(U, Ue, cls, c.real, [what " 'vector' U"]);
  same(s, se, cls, true, [what " 'vector' s"]);
  same(V, Ve, cls, c.real, [what " 'vector' V"]);
  [Ue0, se0] = expected(c, "AN");
  [U, S] = csvd_svd(A);
  same(U, Ue0, cls, c.real, [what " [U, S] U"]);
  same(S, diagonal(se0, m, n, cls), cls, true, [what " [U, S] S"]);

  % Economy: U m-by-k, S k-by-k, V n-by-k; 0 is that for m > n and the full form otherwise.
  [Ut, st, Vt] = expected(c, "SS");
  [U, S, V] = csvd_svd(A, "econ");
  same(U, Ut, cls, c.real, [what " econ U"]);
  same(S, diagonal(st, k, k, cls), cls, true, [what " econ S"]);
  same(V, Vt, cls, c.real, [what " econ V"]);
  [U, s, V] = csvd_svd(A, "econ", "vector");
  same(s, st, cls, true, [what " econ 'vector' s"]);
  same(V, Vt, cls, c.real, [what " econ 'vector' V"]);
  [U, S, V] = csvd_svd(A, 0);
  if m > n
    same(U, Ut, cls, c.real, [what " (A, 0) U"]);
    same(S, diagonal(st, k, k, cls), cls, true, [what " (A, 0) S"]);
    same(V, Vt, cls, c.real, [what " (A, 0) V"]);
  else
    same(U, Ue, cls, c.real, [what " (A, 0) U"]);
    same(S, diagonal(se, m, n, cls), cls, true, [what " (A, 0) S"]);
    same(V, Ve, cls, c.real, [what " (A, 0) V"]);
  end
  [Ut0, st0] = expected(c, "SN");
  [U, S] = csvd_svd(A, "econ");
  same(U, Ut0, cls, c.real, [what " econ [U, S] U"]);
  same(S, diagonal(st0, k, k, cls), cls, true, [what " econ [U, S] S"]);
end

% csvd_pagesvd on the matrices of one group, stacked as pages of dims [m n dims...].
function check_pages(cs, dims)
  c = cs{1};
  m = c.m;
  n = c.n;
  k = min(m, n);
  p = numel(cs);
  cls = class(c.a);
  X = zeros([m, n, p], cls);
  if ~c.real
    X = complex(X, X);
  end
  for i = 1:p
    X(:, :, i) = cs{i}.a;
  end
  X = reshape(X, [m, n, dims]);
  what = sprintf("pages %s %s %s", mat2str(size(X)), c.type, ifelse(c.real, "real", "complex"));

  S = csvd_pagesvd(X);
  check(isequal(size(S), [k, 1, dims]), [what " size of S"]);
  [Uf, Sf, Vf] = csvd_pagesvd(X);
  [Ue, Se, Ve] = csvd_pagesvd(X, "econ");
  [Uv, sv, Vv] = csvd_pagesvd(X, "vector");
  [U2, S2] = csvd_pagesvd(X, "econ", "matrix");
  check(isequal(size(Uf), [m, m, dims]) && isequal(size(Sf), [m, n, dims]) &&
        isequal(size(Vf), [n, n, dims]), [what " full sizes"]);
  check(isequal(size(Ue), [m, k, dims]) && isequal(size(Se), [k, k, dims]) &&
        isequal(size(Ve), [n, k, dims]), [what " econ sizes"]);
  for i = 1:p
    pw = sprintf("%s page %d", what, i);
    [~, s0] = expected(cs{i}, "NN");
    same(S(:, :, i), s0, cls, true, [pw " S"]);
    [U, s, V] = expected(cs{i}, "AA");
    same(Uf(:, :, i), U, cls, c.real, [pw " full U"]);
    same(Sf(:, :, i), diagonal(s, m, n, cls), cls, true, [pw " full S"]);
    same(Vf(:, :, i), V, cls, c.real, [pw " full V"]);
    same(Uv(:, :, i), U, cls, c.real, [pw " 'vector' U"]);
    same(sv(:, :, i), s, cls, true, [pw " 'vector' s"]);
    same(Vv(:, :, i), V, cls, c.real, [pw " 'vector' V"]);
    [U, s, V] = expected(cs{i}, "SS");
    same(Ue(:, :, i), U, cls, c.real, [pw " econ U"]);
    same(Se(:, :, i), diagonal(s, k, k, cls), cls, true, [pw " econ S"]);
    same(Ve(:, :, i), V, cls, c.real, [pw " econ V"]);
    [U, s] = expected(cs{i}, "SN");
    same(U2(:, :, i), U, cls, c.real, [pw " econ [U, S] U"]);
    same(S2(:, :, i), diagonal(s, k, k, cls), cls, true, [pw " econ [U, S] S"]);
  end
end

% f() must fail with the identifier id and a message that contains every one of words.
function check_error(f, id, words, what)
  try
    f();
    check(false, sprintf("%s: no error (%s expected)", what, id));
  catch err
    ok = strcmp(err.identifier, id);
    for w = words
      ok = ok && ~isempty(strfind(err.message, w{1}));
    end
    check(ok, sprintf("%s: %s '%s', not %s with %s", what, err.identifier, err.message, id,
                      strjoin(words, ", ")));
  end
end

function r = ifelse(c, a, b)
  if c
    r = a;
  else
    r = b;
  end
end

function [a, b, c, d] = four_outputs(A)
  [a, b, c, d] = csvd_svd(A);
end

global passed failed
passed = 0;
failed = 0;
args = argv();
cases = read_dump(args{1});
cases = cases(cellfun(@(c) ~strcmp(c.type, "extended"), cases));
check(numel(cases) > 0, "the dump has matrices of double and single");

% Every matrix alone; then the groups of several, as pages of one array (6 pages also as 2x3).
groups = cellfun(@(c) c.group, cases);
for i = 1:numel(cases)
  check_forms(cases{i});
end
for g = unique(groups)
  members = cases(groups == g);
  if numel(members) > 1
    check_pages(members, numel(members));
    if numel(members) == 6
      check_pages(members, [2, 3]);
    end
  end
end

% One page is csvd_svd's matrix; no pages give empty results of the pages' shape.
A = cases{1}.a;
[U1, S1, V1] = csvd_svd(A);
[Up, Sp, Vp] = csvd_pagesvd(A);
check(isequal(bits(U1), bits(Up)) && isequal(bits(S1), bits(Sp)) && isequal(bits(V1), bits(Vp)),
      "csvd_pagesvd on a matrix: csvd_svd's bits");
[U, S, V] = csvd_pagesvd(zeros(3, 2, 0, "single"));
check(isequal(size(U), [3, 3, 0]) && isequal(size(S), [3, 2, 0]) && isequal(size(V), [2, 2, 0]) &&
      isa(U, "single"), "csvd_pagesvd on no pages: empty results");
check(isequal(size(csvd_pagesvd(zeros(4, 3, 2, 0))), [3, 1, 2, 0]), "csvd_pagesvd: S of no pages");

% The input is left as it was.
B = complex(magic(4), -magic(4));
B0 = B;
[~, ~, ~] = csvd_svd(B);
csvd_pagesvd(cat(3, B, B));
check(isequal(bits(B), bits(B0)), "A unchanged");

% Errors: identifier and cause.
X = ones(3, 2, 4);
X(2, 1, 3) = NaN;
errors = {
  @() csvd_svd(), "csvd:nargin", {"A"}, "no argument"
  @() csvd_svd(1, "econ", "vector", 4), "csvd:nargin", {"4"}, "four arguments"
  @() four_outputs(1), "csvd:nargout", {"4"}, "four outputs"
  @() csvd_svd(int32(1)), "csvd:type", {"int32"}, "int32"
  @() csvd_svd(true), "csvd:type", {"logical"}, "logical"
  @() csvd_svd("ab"), "csvd:type", {"char"}, "char"
  @() csvd_svd({1}), "csvd:type", {"cell"}, "cell"
  @() csvd_svd(sparse(eye(2))), "csvd:type", {"sparse"}, "sparse"
  @() csvd_svd(ones(2, 2, 2)), "csvd:shape", {"2x2x2"}, "three dimensions"
  @() csvd_svd(ones(9)), "csvd:shape", {"9-by-9"}, "9x9"
  @() csvd_svd(zeros(0, 3)), "csvd:shape", {"0-by-3"}, "0x3"
  @() csvd_pagesvd(ones(9, 9, 2)), "csvd:shape", {"9-by-9"}, "pages of 9x9"
  @() csvd_svd([1 NaN; 2 3]), "csvd:notFinite", {"NaN"}, "NaN"
  @() csvd_svd(single([Inf 1])), "csvd:notFinite", {"infinite"}, "single Inf"
  @() csvd_svd([1 2; 3 -Inf*1i]), "csvd:notFinite", {"infinite"}, "complex Inf"
  @() csvd_pagesvd(X), "csvd:notFinite", {"page 3"}, "NaN on page 3"
  @() csvd_svd(realmax * ones(2)), "csvd:outOfRange", {"double"}, "realmax"
  @() csvd_svd(realmax("single") * ones(2, "single")), "csvd:outOfRange", {"single"}, "single realmax"
  @() csvd_pagesvd(cat(3, eye(2), realmax * ones(2))), "csvd:outOfRange", {"page 2"}, "realmax on page 2"
  @() csvd_svd(1, "foo"), "csvd:option", {"argument 2"}, "'foo'"
  @() csvd_svd(1, 1), "csvd:option", {"argument 2"}, "1 for 0"
  @() csvd_svd(1, "vector", "econ"), "csvd:option", {"argument 3"}, "'econ' last"
  @() csvd_svd(1, "econ", 0), "csvd:option", {"argument 3"}, "'econ', 0"
  @() csvd_svd(1, "econ", "econ"), "csvd:option", {"argument 3"}, "'econ' twice"
  @() csvd_pagesvd(1, 0), "csvd:option", {"argument 2"}, "csvd_pagesvd(X, 0)"
};
for i = 1:rows(errors)
  check_error(errors{i, 1}, errors{i, 2}, errors{i, 3}, errors{i, 4});
end

% Help text.
text = evalc("help csvd_svd");
check(~isempty(strfind(text, "[U, S, V] = csvd_svd(A)")) && ~isempty(strfind(text, "csvd:notFinite")),
      "help csvd_svd");
text = evalc("help csvd_pagesvd");
check(~isempty(strfind(text, "[U, S, V] = csvd_pagesvd(X)")), "help csvd_pagesvd");

printf("octave: %d passed, %d failed\n", passed, failed);
exit(failed > 0);
