% Block parameters that a block cannot read are refused with an Octave error
% that names the block, the parameter and the problem, before any callback
% reads them: a wrong count, another class than real double, fewer elements
% than the block reads. Exactly the needed count is accepted, and longer
% vectors read their first elements only.
s = adm1_test_scenario();
p = s.parameters;
v = s.volumes;
x0 = s.initial_state;
ab = s.acid_base_start;
h2 = s.hydrogen_start;
u_ph = [s.influent; ab];

%  block                 params           needed elements   names                                              flag-3 call (x, u)
blocks = {
  'digester_ode',       {x0, p, v},      [42 100 2],       {'initial state', 'parameter vector', 'volume vector'},  {x0, s.influent}
  'digester_dae_ph',    {x0, p, v},      [42 100 2],       {'initial state', 'parameter vector', 'volume vector'},  {x0, u_ph}
  'digester_dae_ph_h2', {x0, p, v},      [42 100 2],       {'initial state', 'parameter vector', 'volume vector'},  {x0, [u_ph; h2]}
  'acid_base_solver',   {ab, p},         [7 100],          {'initial state', 'parameter vector'},                   {ab, zeros(51, 1)}
  'hydrogen_solver',    {h2, p, v},      [1 100 1],        {'initial state', 'parameter vector', 'volume vector'},  {h2, zeros(52, 1)}
};

bad_classes = {
  @(a) a * 1i,            'complex double'
  @(a) sparse(a),         'sparse double'
  @(a) single(a),         'single'
  @(a) int32(a),          'int32'
  @(a) a > 0,             'logical'
  @(a) num2cell(a),       'cell'
  @(a) repmat('a', size(a)), 'char'
  @(a) struct('v', a),    'struct'
};

for b = 1:rows(blocks)
  [block, params, needed, names, call] = blocks{b, :};
  [x, u] = call{:};
  id = ['adm1:' block ':badParameter'];
  flag3 = @(ps) feval(block, 0, x, u, 3, ps{:});
  flag0 = @(ps) feval(block, [], [], [], 0, ps{:});
  reference = flag3(params);

  % Count: one too few, one too many, none.
  adm1_expect_error(@() flag3(params(1:end-1)), [id 'Count'], ...
                    sprintf('expects %d block parameters', numel(params)), [block ': too few']);
  adm1_expect_error(@() flag3([params {1}]), [id 'Count'], ...
                    sprintf('got %d', numel(params) + 1), [block ': too many']);
  adm1_expect_error(@() flag0({}), [id 'Count'], 'got 0', [block ': none']);

  for k = 1:numel(params)
    which = sprintf('P%d (%s)', k - 1, names{k});
    where = sprintf('%s, %s', block, which);

    for c = 1:rows(bad_classes)
      [make, kind] = bad_classes{c, :};
      bad = params;
      bad{k} = make(params{k});
      adm1_expect_error(@() flag3(bad), id, [which ' must be an array of real doubles, got ' kind], ...
                        [where ': ' kind]);
    end

    short = params;
    short{k} = params{k}(1:needed(k) - 1);
    adm1_expect_error(@() flag3(short), id, ...
                      sprintf('%s has %d element', which, needed(k) - 1), [where ': short']);
    adm1_expect_error(@() flag0(short), id, sprintf('needs at least %d', needed(k)), ...
                      [where ': short, flag 0']);

    % Exactly the elements the block reads, as a row; then more of them.
    exact = params;
    exact{k} = params{k}(1:needed(k))';
    adm1_assert_equal(flag3(exact), reference, [where ': exactly the needed elements']);
    longer = params;
    longer{k} = [params{k}(1:needed(k)); 1e300; NaN];
    adm1_assert_equal(flag3(longer), reference, [where ': longer vector']);
  end
end
