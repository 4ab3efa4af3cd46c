% Runs the ODE digester block, digester_ode.mex, with Octave's ode15s for the
% days of a scenario (200 for the default) and prints pH and biogas flow.
%
% From the top of the source tree, after building into build/:
%
%   build/bin/adm1 scenario --octave > scenario.m
%   octave --eval "addpath('build/octave', 'octave/examples'); run_digester_ode"
%
% The script reads scenario.m from the current directory (or the file named
% by a variable scenario_file set before running it).
if ! exist('scenario_file', 'var')
  scenario_file = fullfile(pwd(), 'scenario.m');
end
if ! exist(scenario_file, 'file')
  error('run_digester_ode:noScenario', ...
        '%s not found: write it with "adm1 scenario --octave > scenario.m"', scenario_file);
end
run(scenario_file);
if ! isempty(scenario.influent_file)
  error('run_digester_ode:dynamicInfluent', ...
        'the scenario names a dynamic influent (%s); this example runs a constant one', ...
        scenario.influent_file);
end

% Block parameters: P0 initial state, P1 parameter vector, P2 volumes.
P0 = scenario.initial_state;
P1 = scenario.parameters;
P2 = scenario.volumes;
u = scenario.influent;          % constant influent, the 33-element input
iy = scenario.index.effluent;   % positions of the outputs by name

% The command-line S-function protocol: flag 0 sizes, 1 derivatives, 3 outputs.
[sizes, x0] = digester_ode([], [], [], 0, P0, P1, P2);
printf('digester_ode: %d states, %d inputs, %d outputs\n', sizes(1), sizes(4), sizes(3));

rhs = @(t, x) digester_ode(t, x, u, 1, P0, P1, P2);
% ode15s starts from a zero slope unless it is given one, which an ODE does
% not have; at our own host's default tolerances ode15s crawls through the
% start-up, where the acid-base states relax within microseconds. Given the
% whole span at once: asked for output times, it runs out of steps between them.
options = odeset('RelTol', 1e-8, 'AbsTol', 1e-10, 'InitialSlope', rhs(0, x0));
tic;
[t_steps, x_steps] = ode15s(rhs, [0 scenario.run.days], x0, options);
seconds = toc;
t = linspace(0, scenario.run.days, 11)';
x = interp1(t_steps, x_steps, t);   % states at the report days, for the table
x(end, :) = x_steps(end, :);

printf('\n%8s  %7s  %14s  %13s\n', 'day', 'pH', 'biogas [m3/d]', 'P_gas [bar]');
for k = 1:numel(t)
  y = digester_ode(t(k), x(k, :)', u, 3, P0, P1, P2);
  printf('%8.1f  %7.4f  %14.2f  %13.5f\n', t(k), y(iy.pH), y(iy.q_gas_norm), y(iy.P_gas));
end
methane = y(iy.p_gas_ch4) / (y(iy.p_gas_h2) + y(iy.p_gas_ch4) + y(iy.p_gas_co2));
printf('\nafter %g days: pH %.4f, biogas %.2f m3/d (%.1f %% methane in the dry gas)\n', ...
       t(end), y(iy.pH), y(iy.q_gas_norm), 100 * methane);
printf('ode15s: %d steps, %.2f s\n', numel(t_steps) - 1, seconds);
