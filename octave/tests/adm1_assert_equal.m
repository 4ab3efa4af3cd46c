function adm1_assert_equal(observed, expected, label)
  % Exact equality of two arrays (same size, same values, NaN where NaN is
  % expected), reporting the first element that differs to all 17 digits.
  if ischar(expected) || ischar(observed)
    if ! strcmp(observed, expected)
      error('test:mismatch', '%s: got "%s", expected "%s"', label, observed, expected);
    end
    return;
  end
  if ! isequal(size(observed), size(expected))
    error('test:mismatch', '%s: size %s, expected %s', label, mat2str(size(observed)), ...
          mat2str(size(expected)));
  end
  same = observed == expected | (isnan(observed) & isnan(expected));
  if ! all(same(:))
    k = find(! same, 1);
    error('test:mismatch', '%s: element %d is %.17g, expected %.17g (%d of %d differ)', ...
          label, k, observed(k), expected(k), nnz(! same), numel(same));
  end
end
