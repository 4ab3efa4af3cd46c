% The MEX blocks answer exactly what our own host answers: the same block
% source runs in both, so flag 3 (outputs) and flag 1 (derivatives) of each
% digester, and flag 3 and flag 2 (update) of each solver, must agree to the
% last bit at the same block parameters, t, x and u. The points include
% negative states (clamped in the rates, raw in the outputs) and a head space
% below atmospheric pressure (no gas outflow).
s = adm1_test_scenario();
p = s.parameters;
v = s.volumes;
ip = s.index.parameters;
ix = s.index.initial_state;
iy = s.index.effluent;
t = 17.25;   % d; the blocks do not read time, but it crosses like any value

% States of each case.
start = s.initial_state;

negative = start;
for name = {'S_su', 'S_va', 'S_h2', 'S_IN', 'X_h2', 'S_hco3', 'S_nh3', 'S_gas_ch4', 'S_gas_co2'}
  negative(ix.(name{1})) = -0.5 * abs(start(ix.(name{1}))) - 1e-3;
end

low_head_space = start;
for name = {'S_gas_h2', 'S_gas_ch4', 'S_gas_co2'}
  low_head_space(ix.(name{1})) = 0.3 * start(ix.(name{1}));
end

rand('seed', 42);
scattered = start .* (0.25 + 1.5 * rand(size(start)));

cases = {'start state', start; 'negative states', negative;
         'head space below atmospheric pressure', low_head_space; 'scattered states', scattered};

% The solver values a DAE digester reads: the solvers' start values, and in
% the scattered case values off the solvers' own answer.
ab = s.acid_base_start;
h2 = s.hydrogen_start;

digesters = {
  'digester_ode',       @(scale) s.influent
  'digester_dae_ph',    @(scale) [s.influent; ab .* scale(1:7)]
  'digester_dae_ph_h2', @(scale) [s.influent; ab .* scale(1:7); h2 * scale(8)]
};

for d = 1:rows(digesters)
  [block, input_of] = digesters{d, :};
  params = {start, p, v};
  for c = 1:rows(cases)
    [label, x] = cases{c, :};
    scale = ones(8, 1);
    if strcmp(label, 'scattered states'), scale = 0.5 + rand(8, 1); end
    u = input_of(scale);
    where = sprintf('%s, %s', block, label);

    reference = adm1_reference(block, params, t, x, u);
    adm1_assert_equal(reference.x, x, [where ': states as our host received them']);

    y = feval(block, t, x, u, 3, params{:});
    dx = feval(block, t, x, u, 1, params{:});
    adm1_assert_equal(y, reference.y, [where ': outputs (flag 3)']);
    adm1_assert_equal(dx, reference.dx, [where ': derivatives (flag 1)']);
    assert(all(isfinite(y)) && all(isfinite(dx)), [where ': non-finite answer']);

    if strcmp(label, 'head space below atmospheric pressure')
      assert(y(iy.P_gas) < p(ip.P_atm), [where ': P_gas is not below P_atm']);
      adm1_assert_equal(y(iy.q_gas_norm), 0, [where ': gas flow']);
    end
    if strcmp(label, 'negative states')
      % Raw states reach the effluent unchanged.
      adm1_assert_equal(y(iy.S_su), x(ix.S_su), [where ': negative S_su in the effluent']);
    end
  end
end

% The solvers, fed with the digesters' effluent at the same points.
for c = 1:rows(cases)
  [label, x] = cases{c, :};
  y_ph = digester_dae_ph(t, x, [s.influent; ab], 3, start, p, v);
  y_h2 = digester_dae_ph_h2(t, x, [s.influent; ab; h2], 3, start, p, v);
  solvers = {
    'acid_base_solver', {ab, p},    ab,  y_ph
    'hydrogen_solver',  {h2, p, v}, h2,  y_h2
  };
  for k = 1:rows(solvers)
    [block, params, xd, u] = solvers{k, :};
    where = sprintf('%s, %s', block, label);
    reference = adm1_reference(block, params, t, xd, u);
    adm1_assert_equal(feval(block, t, xd, u, 3, params{:}), reference.y, [where ': outputs (flag 3)']);
    adm1_assert_equal(feval(block, t, xd, u, 2, params{:}), reference.xd, [where ': update (flag 2)']);
  end
end
