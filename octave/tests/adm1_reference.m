function answer = adm1_reference(block, params, t, x, u)
  % What our own host answers for BLOCK with block parameters PARAMS (a
  % cell array) at time t, states x (continuous, then discrete) and input u:
  % answer.y (outputs), answer.dx (derivatives) and answer.xd (discrete
  % states after one update), each from the same point. Every number crosses
  % as text that reads back as the same double; answer.x, the states the tool
  % received, lets a test check that.
  request = [tempname() '.txt'];
  reply = [tempname() '.txt'];
  cleanup = onCleanup(@() remove_files({request, reply}));

  fid = fopen(request, 'w');
  for k = 1:numel(params)
    fprintf(fid, 'param%s\n', sprintf(' %.17g', params{k}));
  end
  fprintf(fid, 't %.17g\n', t);
  fprintf(fid, 'x%s\n', sprintf(' %.17g', x));
  fprintf(fid, 'u%s\n', sprintf(' %.17g', u));
  fclose(fid);

  tool = fullfile(getenv('ADM1_BIN_DIR'), 'adm1_octave_reference');
  [status, text] = system(sprintf('"%s" %s < "%s" > "%s"', tool, block, request, reply));
  if status != 0
    error('test:tool', 'adm1_octave_reference %s failed (%d): %s', block, status, text);
  end

  answer = struct('x', [], 'y', [], 'dx', [], 'xd', []);
  lines = strsplit(fileread(reply), "\n");
  for k = 1:numel(lines)
    words = strtrim(lines{k});
    if isempty(words), continue; end
    [key, rest] = strtok(words);
    answer.(key) = sscanf(rest, '%f');
    if isempty(answer.(key)), answer.(key) = zeros(0, 1); end
  end
end

function remove_files(files)
  for k = 1:numel(files)
    if exist(files{k}, 'file')
      delete(files{k});
    end
  end
end
