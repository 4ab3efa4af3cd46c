function adm1_expect_error(call, id, words, label)
  % CALL must raise an error with identifier ID whose message contains WORDS.
  try
    call();
  catch err
    adm1_assert_equal(err.identifier, id, label);
    assert(! isempty(strfind(err.message, words)), ...
           sprintf('%s: message "%s" lacks "%s"', label, err.message, words));
    return;
  end
  error('test:noError', '%s: no error raised (expected %s)', label, id);
end
