% The two examples run as a modeller runs them, from a scenario.m written by
% `adm1 scenario --octave`, and end where our own host ends: the same pH and
% biogas flow after 200 days, to the digits they print. The host loop of
% run_dae_ph_h2 runs with daily updates here to keep the test short.
adm1 = fullfile(getenv('ADM1_BIN_DIR'), 'adm1');
examples = fullfile(getenv('ADM1_SOURCE_DIR'), 'octave', 'examples');
addpath(examples);
work = pwd();
[status, text] = system(sprintf('"%s" scenario --octave > "%s"', adm1, fullfile(work, 'scenario.m')));
assert(status == 0, sprintf('adm1 scenario --octave failed (%d): %s', status, text));

function text = run_example(name, update_interval)
  % A function workspace of its own, so the script sees only what it is given.
  if isempty(update_interval)
    clear update_interval;
  end
  text = evalc(name);
end

function [pH, biogas] = final_values(text, name)
  found = regexp(text, 'after 200 days: pH ([0-9.]+), biogas ([0-9.]+) m3/d', 'tokens', 'once');
  assert(numel(found) == 2, sprintf('%s printed no final pH and biogas:\n%s', name, text));
  pH = str2double(found{1});
  biogas = str2double(found{2});
end

cases = {
  'run_digester_ode', [], 'ode'
  'run_dae_ph_h2',    1,  'dae-ph-h2'
};
for k = 1:rows(cases)
  [name, update_interval, model] = cases{k, :};
  text = run_example(name, update_interval);
  [pH, biogas] = final_values(text, name);

  [status, json] = system(sprintf('"%s" run --json --rtol 1e-8 --model %s', adm1, model));
  assert(status == 0, sprintf('adm1 run --model %s failed (%d): %s', model, status, json));
  engine = jsondecode(json).effluent;
  % Printed with 4 and 2 decimals.
  assert(abs(pH - engine.pH) <= 0.5e-4 + 1e-9, ...
         sprintf('%s: pH %.4f, adm1 run %.6f', name, pH, engine.pH));
  assert(abs(biogas - engine.q_gas_norm) <= 0.005 + 1e-9, ...
         sprintf('%s: biogas %.2f, adm1 run %.4f', name, biogas, engine.q_gas_norm));
end

% Without a scenario file the examples say how to write one.
delete(fullfile(work, 'scenario.m'));
for k = 1:rows(cases)
  name = cases{k, 1};
  adm1_expect_error(@() run_example(name, []), [name ':noScenario'], ...
                    'adm1 scenario --octave > scenario.m', [name ' without scenario.m']);
end
