% The command-line protocol as the adapter answers it, shown on small blocks
% of our own: fixture_mixed (level 2, two continuous and one discrete state,
% direct feedthrough), fixture_level1 (level 1, no count check of its own)
% and fixture_two_rates (declares more sample times than a block may have).

start = [1 2 3];        % two continuous start values, then the discrete one
gains = [0.5 4];        % decay, drive
x = [1; 2; 3];
u = [10; 20];
t = 2;

% flag 0: sizes row, initial states (continuous then discrete), str, ts.
[sys, x0, str, ts] = fixture_mixed([], [], [], 0, start, gains);
assert(sys, [2 1 3 2 0 1 1]);
assert(x0, [1; 2; 3]);
assert(isempty(str));
assert(ts, [0 0]);

% Block parameters are read in storage order whatever their shape.
[~, x0_column] = fixture_mixed([], [], [], 0, start', gains');
assert(x0_column, x0);

% flags 3, 1, 2: what the block computes from exactly these t, x and u.
assert(fixture_mixed(t, x, u, 3, start, gains), [x(1) + u(1); x(2) * gains(1); x(3) + t]);
assert(fixture_mixed(t, x, u, 1, start, gains), ...
       [-gains(1) * x(1) + u(1); gains(2) * u(2) - x(2)]);
assert(fixture_mixed(t, x, u, 2, start, gains), x(3) + u(1) * gains(2));
assert(isempty(fixture_mixed(t, x, u, 9, start, gains)));

% The block writes its own copy: the caller's x is untouched by an update.
x_before = x;
fixture_mixed(t, x, u, 2, start, gains);
assert(x, x_before);

% Level 1: one contiguous input, continuous state only.
[sys1, x01, ~, ts1] = fixture_level1([], [], [], 0, 7, 2);
assert(sys1, [1 0 2 2 0 1 1]);
assert(x01, 7);
assert(ts1, [0 0]);
assert(fixture_level1(0, 5, [3; 4], 3, 7, 2), [5; 12]);
assert(fixture_level1(0, 5, [3; 4], 1, 7, 2), 3 - 2 * 5);
assert(isempty(fixture_level1(0, 5, [3; 4], 2, 7, 2)));   % no discrete states

% Every refused call: the identifier and a word of the message that names
% what was wrong.
cases = {
  @() fixture_mixed(t, x, u, 3, start),                        'adm1:fixture_mixed:badParameterCount', 'P1 gains'
  @() fixture_mixed(t, x, u, 3, start, gains, 1),              'adm1:fixture_mixed:badParameterCount', 'got 3'
  @() fixture_level1(0, 5, [3; 4], 3, 7),                      'adm1:fixture_level1:badParameterCount', 'got 1'
  @() fixture_mixed(t, x, u, 3, start, [1]),                   'adm1:fixture_mixed:badParameter', 'P1 (gains) has 1 element, needs at least 2'
  @() fixture_mixed(t, x, u, 3, [1 2], gains),                 'adm1:fixture_mixed:badParameter', 'P0 (start values) has 2 elements'
  @() fixture_mixed(t, x, u, 3, start, 'ab'),                  'adm1:fixture_mixed:badParameter', 'got char'
  @() fixture_mixed(t, x, u, 3, start, single(gains)),         'adm1:fixture_mixed:badParameter', 'got single'
  @() fixture_mixed(t, x, u, 3, start, gains * 1i),            'adm1:fixture_mixed:badParameter', 'got complex double'
  @() fixture_mixed(t, x, u, 3, start, sparse(gains)),         'adm1:fixture_mixed:badParameter', 'got sparse double'
  @() fixture_mixed(t, x, u, 3, start, {0.5, 4}),              'adm1:fixture_mixed:badParameter', 'got cell'
  @() fixture_mixed(t, x, u, 3, start, int32(gains)),          'adm1:fixture_mixed:badParameter', 'got int32'
  @() fixture_mixed(t, x, u, 3, start, true(1, 2)),            'adm1:fixture_mixed:badParameter', 'got logical'
  @() fixture_mixed(t, x(1:2), u, 3, start, gains),            'adm1:fixture_mixed:badState', 'got 2 elements'
  @() fixture_mixed(t, [x; 0], u, 1, start, gains),            'adm1:fixture_mixed:badState', '3 elements'
  @() fixture_mixed(t, x * 1i, u, 1, start, gains),            'adm1:fixture_mixed:badState', 'complex double'
  @() fixture_mixed(t, x, u(1), 1, start, gains),              'adm1:fixture_mixed:badInput', 'got 1 element'
  @() fixture_mixed(t, x, [], 3, start, gains),                'adm1:fixture_mixed:badInput', 'got 0 elements'
  @() fixture_mixed(t, x, single(u), 2, start, gains),         'adm1:fixture_mixed:badInput', 'got single'
  @() fixture_mixed([], x, u, 3, start, gains),                'adm1:fixture_mixed:badTime', 'got 0 elements'
  @() fixture_mixed('t', x, u, 3, start, gains),               'adm1:fixture_mixed:badTime', 'got char'
  @() fixture_mixed(t, x, u, 4, start, gains),                 'adm1:fixture_mixed:badFlag', 'got 4'
  @() fixture_mixed(t, x, u, 2.5, start, gains),               'adm1:fixture_mixed:badFlag', 'got 2.5'
  @() fixture_mixed(t, x, u, NaN, start, gains),               'adm1:fixture_mixed:badFlag', 'got nan'
  @() fixture_mixed(t, x, u, [3 3], start, gains),             'adm1:fixture_mixed:badFlag', '0, 1, 2, 3 or 9'
  @() fixture_mixed(t, x, u),                                  'adm1:fixture_mixed:badCall', 'needs t, x, u and flag'
  @() fixture_two_rates([], [], [], 0),                        'adm1:fixture_two_rates:badBlock', '2 sample times'
};
for k = 1:rows(cases)
  adm1_expect_error(cases{k, :}, sprintf('case %d', k));
end

% More than four return values is refused too.
function five_returns(start, gains)
  [a, b, c, d, e] = fixture_mixed([], [], [], 0, start, gains);
end
adm1_expect_error(@() five_returns(start, gains), 'adm1:fixture_mixed:badCall', ...
                  'returns at most 4 values', 'five return values');
