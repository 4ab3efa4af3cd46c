% `adm1 scenario --octave` hands Octave the very numbers of the scenario, each
% under its name: the default scenario equals the project's CSV tables value
% for value, names and positions agree, and a scenario file's changes,
% including a file name with a quote in it, arrive intact.
s = adm1_test_scenario();
tables = fullfile(getenv('ADM1_SOURCE_DIR'), 'scenarios', 'default');

function [names, values] = read_table(file)
  % index,name,value rows after a header.
  rows_ = strsplit(strtrim(fileread(file)), "\n");
  names = cell(numel(rows_) - 1, 1);
  values = zeros(numel(rows_) - 1, 1);
  for r = 2:numel(rows_)
    fields = strsplit(strtrim(rows_{r}), ',');
    assert(str2double(fields{1}) == r - 2, sprintf('%s: row %d out of order', file, r));
    names{r - 1} = fields{2};
    values(r - 1) = str2double(fields{3});
  end
end

exported = {
  'parameters.csv',  'parameters'
  'start_state.csv', 'initial_state'
  'volumes.csv',     'volumes'
  'influent.csv',    'influent'
};
for k = 1:rows(exported)
  [csv, field] = exported{k, :};
  [names, values] = read_table(fullfile(tables, csv));
  adm1_assert_equal(s.(field), values, [field ' against ' csv]);
  assert(isequal(s.names.(field), names), [field ': names differ from ' csv]);
  for i = 1:numel(names)
    adm1_assert_equal(s.index.(field).(names{i}), i, [field ': position of ' names{i}]);
  end
end

% The solvers start where the digester starts.
ix = s.index.initial_state;
for name = {'S_hva', 'S_hbu', 'S_hpro', 'S_hac', 'S_hco3', 'S_nh3'}
  adm1_assert_equal(s.acid_base_start(s.index.acid_base_start.(name{1})), ...
                    s.initial_state(ix.(name{1})), ['acid_base_start ' name{1}]);
end
adm1_assert_equal(s.hydrogen_start, s.initial_state(ix.S_h2), 'hydrogen_start');
adm1_assert_equal(numel(s.names.effluent), 52, 'effluent names');
adm1_assert_equal(s.names.effluent{s.index.effluent.q_gas_norm}, 'q_gas_norm', 'effluent index');
adm1_assert_equal(s.units.effluent{s.index.effluent.q_gas_norm}, 'm3/d', 'effluent unit');
adm1_assert_equal(s.units.parameters{s.index.parameters.T_op}, 'K', 'parameter unit');
adm1_assert_equal(s.units.volumes{s.index.volumes.V_liq}, 'm3', 'volume unit');
adm1_assert_equal(s.influent_file, '', 'no influent file');

% A scenario file over the default.
dir_ = tempname();
mkdir(dir_);
function remove_tree(d)
  confirm_recursive_rmdir(false, 'local');
  rmdir(d, 's');
end
cleanup = onCleanup(@() remove_tree(dir_));
csv = fullfile(dir_, "it's influent.csv");
fid = fopen(csv, 'w'); fprintf(fid, "time,S_su\n0,0.01\n10,0.02\n"); fclose(fid);
toml = fullfile(dir_, 'scenario.toml');
fid = fopen(toml, 'w');
fprintf(fid, "[run]\nmodel = \"dae-ph-h2\"\ndays = 50\n[parameters]\nT_op = 310.25\n");
fprintf(fid, "[influent]\nfile = \"it's influent.csv\"\n");
fclose(fid);
changed = adm1_test_scenario('--scenario', toml);
ip = s.index.parameters;
adm1_assert_equal(changed.parameters(ip.T_op), 310.25, 'T_op from the file');
others = setdiff(1:numel(s.parameters), ip.T_op);
adm1_assert_equal(changed.parameters(others), s.parameters(others), 'parameters the file leaves');
adm1_assert_equal(changed.run.model, 'dae-ph-h2', 'model');
adm1_assert_equal(changed.run.days, 50, 'days');
assert(exist(changed.influent_file, 'file') == 2, ['influent file "' changed.influent_file '" not found']);
[~, base, ext] = fileparts(changed.influent_file);
adm1_assert_equal([base ext], "it's influent.csv", 'influent file name');

% A control character in a file name (a newline here) must not break the
% script Octave reads.
csv = fullfile(dir_, "two\nlines.csv");
fid = fopen(csv, 'w'); fprintf(fid, "time,S_su\n0,0.01\n"); fclose(fid);
fid = fopen(toml, 'w'); fprintf(fid, "[influent]\nfile = \"two\\nlines.csv\"\n"); fclose(fid);
changed = adm1_test_scenario('--scenario', toml);
[~, base, ext] = fileparts(changed.influent_file);
adm1_assert_equal([base ext], "two\nlines.csv", 'influent file name with a newline');
