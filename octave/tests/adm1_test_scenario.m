function scenario = adm1_test_scenario(varargin)
  % A scenario as `adm1 scenario --octave [ARGS...]` writes it for Octave,
  % read back here, so that the tests and our own host start from the same
  % numbers. Without arguments: the project's default scenario.
  adm1 = fullfile(getenv('ADM1_BIN_DIR'), 'adm1');
  file = [tempname() '.m'];
  args = '';
  for k = 1:numel(varargin)
    args = [args ' "' varargin{k} '"'];
  end
  [status, text] = system(sprintf('"%s" scenario --octave%s > "%s"', adm1, args, file));
  if status != 0
    error('test:tool', 'adm1 scenario --octave%s failed (%d): %s', args, status, text);
  end
  cleanup = onCleanup(@() delete(file));
  run(file);
end
