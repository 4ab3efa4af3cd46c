% Flag 0 of every block: the sizes row, the initial states taken from P0 and
% the sample time, as a host reads them before it wires the diagram.
s = adm1_test_scenario();
p = s.parameters;
v = s.volumes;
x0 = s.initial_state;
ab0 = s.acid_base_start;
h0 = s.hydrogen_start;

%  block                 params            sizes row                   x0     ts
blocks = {
  'digester_ode',       {x0, p, v},       [42 0 51 33 0 1 1],         x0,    [0 0]
  'digester_dae_ph',    {x0, p, v},       [42 0 51 40 0 1 1],         x0,    [0 0]
  'digester_dae_ph_h2', {x0, p, v},       [42 0 52 41 0 1 1],         x0,    [0 0]
  'acid_base_solver',   {ab0, p},         [0 7 7 51 0 0 1],           ab0,   [-1 0]
  'hydrogen_solver',    {h0, p, v},       [0 1 1 52 0 0 1],           h0,    [-1 0]
};
for k = 1:rows(blocks)
  [name, params, sizes, start, ts] = blocks{k, :};
  [sys, x0_out, str, ts_out] = feval(name, [], [], [], 0, params{:});
  adm1_assert_equal(sys, sizes, [name ': sizes row']);
  adm1_assert_equal(x0_out, start, [name ': x0']);
  assert(isempty(str), [name ': str']);
  adm1_assert_equal(ts_out, ts, [name ': ts']);

  % A start vector longer than the states, given as a row: the first
  % elements in storage order, nothing else.
  longer = params;
  longer{1} = [start' 99 98];
  [~, x0_longer] = feval(name, [], [], [], 0, longer{:});
  adm1_assert_equal(x0_longer, start, [name ': longer row start vector']);

  % Terminate answers nothing and leaves the block callable.
  assert(isempty(feval(name, 0, start, zeros(sizes(4), 1), 9, params{:})), [name ': flag 9']);
end
