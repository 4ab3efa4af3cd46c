# Turns the default scenario's CSV tables (index,name,value) into a C++ header
# of constexpr tables; units and meanings live in model/tables. Run as a script:
#   cmake -DINPUT_DIR=<dir with the CSVs> -DOUTPUT=<header> -P embed_tables.cmake
# The header keeps the names beside the values so that the library can check,
# at compile time, that every row sits at the index the layout gives its name.

foreach(var INPUT_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_tables.cmake: ${var} is not set")
  endif()
endforeach()

# A decimal number as C++ reads it as a double literal.
set(number_regex "^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$")

function(emit_table csv_name table_name out_var)
  set(path "${INPUT_DIR}/${csv_name}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path}: file not found")
  endif()
  file(STRINGS "${path}" lines ENCODING UTF-8)
  list(LENGTH lines line_count)
  if(line_count LESS 2)
    message(FATAL_ERROR "${path}: no rows below the header")
  endif()
  list(GET lines 0 header)
  string(STRIP "${header}" header)
  if(NOT header STREQUAL "index,name,value")
    message(FATAL_ERROR "${path}: header is '${header}', expected 'index,name,value'")
  endif()
  list(REMOVE_AT lines 0)
  set(rows "")
  set(count 0)
  set(line_number 1)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    # Names and numbers hold no commas, so a plain split is exact for these tables.
    string(REPLACE "," ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 3)
      message(FATAL_ERROR "${path}:${line_number}: expected index,name,value, got '${line}'")
    endif()
    list(GET fields 0 index)
    list(GET fields 1 name)
    list(GET fields 2 value)
    if(NOT index MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${path}:${line_number}: index '${index}' is not a whole number")
    endif()
    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${path}:${line_number}: name '${name}' is not an identifier")
    endif()
    if(NOT value MATCHES "${number_regex}")
      message(FATAL_ERROR "${path}:${line_number}: value '${value}' of ${name} is not a number")
    endif()
    # A literal without point or exponent would be an integer; keep it a double.
    if(NOT value MATCHES "[.eE]")
      set(value "${value}.0")
    endif()
    string(APPEND rows "    {${index}, \"${name}\", ${value}},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  set(${out_var}
      "inline constexpr std::array<Row, ${count}> ${table_name}{{\n${rows}}};\n\n"
      PARENT_SCOPE)
endfunction()

emit_table(parameters.csv kParameters parameters)
emit_table(start_state.csv kStartState start_state)
emit_table(volumes.csv kVolumes volumes)
emit_table(influent.csv kInfluent influent)

set(content "// Generated from scenarios/default/*.csv by embed_tables.cmake; do not edit.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace adm1::scenarios::embedded {

struct Row {
  std::size_t index;
  std::string_view name;
  double value;
};

${parameters}${start_state}${volumes}${influent}}  // namespace adm1::scenarios::embedded
")

file(WRITE "${OUTPUT}" "${content}")
