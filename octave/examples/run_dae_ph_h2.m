% Runs the digester with algebraic pH and hydrogen, digester_dae_ph_h2.mex,
% wired to both solver blocks, acid_base_solver.mex and hydrogen_solver.mex,
% in a small host loop written in Octave, and prints pH and biogas flow.
%
% From the top of the source tree, after building into build/:
%
%   build/bin/adm1 scenario --octave > scenario.m
%   octave --eval "addpath('build/octave', 'octave/examples'); run_dae_ph_h2"
%
% The script reads scenario.m from the current directory (or the file named
% by a variable scenario_file set before running it); a variable
% update_interval (days) set beforehand replaces the default of 0.25 d.
%
% One step of the loop is one major step of a host:
%   1. the solvers' outputs: their states from their last update;
%   2. the digester's outputs from its states, the influent and those values;
%   3. the solvers' updates from the digester's outputs;
%   4. the digester's states integrated over the step with its input held.
% The solvers have no direct feedthrough, so the algebraic values lag the
% digester by one step, as in any host.
if ! exist('scenario_file', 'var')
  scenario_file = fullfile(pwd(), 'scenario.m');
end
if ! exist('update_interval', 'var')
  update_interval = 0.25;   % d
end
if ! exist(scenario_file, 'file')
  error('run_dae_ph_h2:noScenario', ...
        '%s not found: write it with "adm1 scenario --octave > scenario.m"', scenario_file);
end
run(scenario_file);
if ! isempty(scenario.influent_file)
  error('run_dae_ph_h2:dynamicInfluent', ...
        'the scenario names a dynamic influent (%s); this example runs a constant one', ...
        scenario.influent_file);
end

p = scenario.parameters;
v = scenario.volumes;
iy = scenario.index.effluent;
influent = scenario.influent;

% Block parameters of each block.
digester = {scenario.initial_state, p, v};
acid_base = {scenario.acid_base_start, p};
hydrogen = {scenario.hydrogen_start, p, v};

% Flag 0: sizes and start states. The acid-base solver reads the first 51
% outputs of the digester, the hydrogen solver all 52.
[sizes_d, x] = digester_dae_ph_h2([], [], [], 0, digester{:});
[sizes_a, xa] = acid_base_solver([], [], [], 0, acid_base{:});
[sizes_h, xh] = hydrogen_solver([], [], [], 0, hydrogen{:});
acid_base_width = sizes_a(4);

% ode15s restarts at every update. It starts from a zero slope unless it is
% given one, and with that inconsistent start its first steps fail: each
% interval gets the digester's slope at its start.
options = odeset('RelTol', 1e-8, 'AbsTol', 1e-10);
days = scenario.run.days;
steps = round(days / update_interval);
report_every = round(steps / 10);
printf('%8s  %7s  %14s  %13s\n', 'day', 'pH', 'biogas [m3/d]', 'P_gas [bar]');
tic;
for n = 0:steps
  t = n * update_interval;
  ya = acid_base_solver(t, xa, [], 3, acid_base{:});
  yh = hydrogen_solver(t, xh, [], 3, hydrogen{:});
  u = [influent; ya; yh];
  y = digester_dae_ph_h2(t, x, u, 3, digester{:});
  if mod(n, report_every) == 0 || n == steps
    printf('%8.1f  %7.4f  %14.2f  %13.5f\n', t, y(iy.pH), y(iy.q_gas_norm), y(iy.P_gas));
  end
  if n == steps, break; end
  xa = acid_base_solver(t, xa, y(1:acid_base_width), 2, acid_base{:});
  xh = hydrogen_solver(t, xh, y, 2, hydrogen{:});
  rhs = @(tt, xx) digester_dae_ph_h2(tt, xx, u, 1, digester{:});
  [~, xs] = ode15s(rhs, [t, t + update_interval], x, odeset(options, 'InitialSlope', rhs(t, x)));
  x = xs(end, :)';
end
seconds = toc;
methane = y(iy.p_gas_ch4) / (y(iy.p_gas_h2) + y(iy.p_gas_ch4) + y(iy.p_gas_co2));
printf('\nafter %g days: pH %.4f, biogas %.2f m3/d (%.1f %% methane in the dry gas)\n', ...
       t, y(iy.pH), y(iy.q_gas_norm), 100 * methane);
printf('%d host steps of %g d, %.1f s\n', steps, update_interval, seconds);
