% Octave's own stiff integrator driving the MEX digester_ode reaches the
% state our own host reaches with CVODE: 200 days of the default scenario,
% the final effluent element by element within a relative 1e-6.
s = adm1_test_scenario();
p = s.parameters;
v = s.volumes;
x0 = s.initial_state;
u = s.influent;
days = 200;

adm1 = fullfile(getenv('ADM1_BIN_DIR'), 'adm1');
[status, text] = system(sprintf('"%s" run --json --rtol 1e-8 --days %d', adm1, days));
assert(status == 0, sprintf('adm1 run failed (%d): %s', status, text));
engine = jsondecode(text);

f = @(t, x) digester_ode(t, x, u, 1, x0, p, v);
% Octave's ode15s starts from a zero slope unless it is given one; for an ODE
% that is inconsistent, and its first steps fail.
options = odeset('RelTol', 1e-10, 'AbsTol', 1e-12, 'InitialSlope', f(0, x0));
[t, x] = ode15s(f, [0 days], x0, options);
adm1_assert_equal(t(end), days, 'final time');
y = digester_ode(t(end), x(end, :)', u, 3, x0, p, v);

names = s.names.effluent(1:numel(y));
assert(isequal(fieldnames(engine.effluent), names), 'adm1 run names other effluent elements');
for k = 1:numel(y)
  expected = engine.effluent.(names{k});
  assert(abs(y(k) - expected) <= 1e-6 * abs(expected), ...
         sprintf('%s: ode15s %.17g, adm1 %.17g', names{k}, y(k), expected));
end
