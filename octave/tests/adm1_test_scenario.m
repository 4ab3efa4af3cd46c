function scenario = adm1_test_scenario()
  % The project's default scenario, written for Octave by the build's own
  % exporter and read back here, so that the tests and our own host start
  % from the same numbers.
  tool = fullfile(getenv('ADM1_BIN_DIR'), 'adm1_octave_scenario');
  file = [tempname() '.m'];
  [status, text] = system(sprintf('"%s" > "%s"', tool, file));
  if status != 0
    error('test:tool', 'adm1_octave_scenario failed (%d): %s', status, text);
  end
  cleanup = onCleanup(@() delete(file));
  run(file);
end
