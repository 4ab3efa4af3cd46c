# Octave-side tests: each test_*.m here is a script that raises an error (and
# so ends octave-cli with a non-zero status) on a wrong result. They run
# under ctest with the label "octave", never "unit", because they need the
# MEX files and an Octave interpreter rather than the sanitizer build.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/octave ${CMAKE_BINARY_DIR}/tests/octave)

file(GLOB octave_test_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.m)
foreach(script IN LISTS octave_test_scripts)
  get_filename_component(name ${script} NAME_WE)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/work/${name})
  file(MAKE_DIRECTORY ${work})
  add_test(NAME octave.${name}
           COMMAND ${ADM1_OCTAVE_CLI} --norc --no-gui --no-window-system --quiet --no-history
                   --eval "addpath('${CMAKE_CURRENT_LIST_DIR}', '${ADM1_OCTAVE_MEX_DIR}', '${ADM1_OCTAVE_FIXTURE_DIR}'); ${name}"
           WORKING_DIRECTORY ${work})
  set_tests_properties(octave.${name} PROPERTIES
    LABELS octave
    TIMEOUT 600
    ENVIRONMENT "ADM1_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};ADM1_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endforeach()
