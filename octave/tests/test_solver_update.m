% Flag 2 of the solvers as a host loop uses it: an update solves the
% algebraic equation from the effluent it is given, so a second update from
% the first one's answer stays where it is; a solver's outputs are its
% states, and need no input.
s = adm1_test_scenario();
p = s.parameters;
v = s.volumes;
ip = s.index.parameters;
iab = s.index.acid_base_start;
ab = s.acid_base_start;
h2 = s.hydrogen_start;
u_ph = digester_dae_ph(0, s.initial_state, [s.influent; ab], 3, s.initial_state, p, v);
u_h2 = digester_dae_ph_h2(0, s.initial_state, [s.influent; ab; h2], 3, s.initial_state, p, v);

% With every input zero and T_op = T_base the charge balance is H - K_w/H
% with K_w = 10^-pK_w_base: the update lands on its square root.
p_base = p;
p_base(ip.T_op) = p(ip.T_base);
x = acid_base_solver(0, ab, zeros(51, 1), 2, ab, p_base);
expected = 10 ^ (-p(ip.pK_w_base) / 2);
assert(abs(x(iab.S_H_ion) - expected) <= 1e-12 * expected, ...
       sprintf('S_H_ion %.17g, expected %.17g', x(iab.S_H_ion), expected));

solvers = {
  'acid_base_solver', {ab, p},    ab,  u_ph
  'hydrogen_solver',  {h2, p, v}, h2,  u_h2
};
for k = 1:rows(solvers)
  [block, params, start, u] = solvers{k, :};
  first = feval(block, 0, start, u, 2, params{:});
  second = feval(block, 0, first, u, 2, params{:});
  assert(first(1) > 0, [block ': solved value not positive']);
  assert(abs(second(1) - first(1)) <= 1e-9 * first(1), ...
         sprintf('%s: second update moved %.17g to %.17g', block, first(1), second(1)));

  % Outputs are the states; without direct feedthrough u may be [].
  adm1_assert_equal(feval(block, 0, first, [], 3, params{:}), first, [block ': outputs']);
  adm1_assert_equal(feval(block, 0, first, u, 3, params{:}), first, [block ': outputs with u']);
  % The update reads u, so it may not be left out there.
  adm1_expect_error(@() feval(block, 0, first, [], 2, params{:}), ['adm1:' block ':badInput'], ...
                    'the input width', [block ': update without u']);
end
