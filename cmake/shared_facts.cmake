# gridmorph's header of the facts it shares with gridmorph-batch, written at
# configure time from the batch's module that holds them (the one copy, read
# by the batch from the source tree and from an install alike): each line
# NAME = <integer> or NAME = "<text>" becomes a constant of namespace
# gridmorph::facts in base/shared_facts.hpp of the build tree.
set(GRIDMORPH_SHARED_FACTS ${PROJECT_SOURCE_DIR}/src/batch/gridmorph_batch/shared_facts.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GRIDMORPH_SHARED_FACTS})
set(GRIDMORPH_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)

file(STRINGS ${GRIDMORPH_SHARED_FACTS} fact_lines REGEX "^[A-Z][A-Z0-9_]* = ")
set(fact_constants "")
foreach(line IN LISTS fact_lines)
  if(line MATCHES "^([A-Z][A-Z0-9_]*) = ([0-9]+)$")
    string(APPEND fact_constants "inline constexpr std::int64_t ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
  elseif(line MATCHES "^([A-Z][A-Z0-9_]*) = (\"[^\"\\\\]*\")$")
    string(APPEND fact_constants "inline constexpr std::string_view ${CMAKE_MATCH_1} = ${CMAKE_MATCH_2};\n")
  elseif(NOT line MATCHES "^[A-Z][A-Z0-9_]* = \\($")
    # A table (NAME = ( ...) lists constants already read; anything else
    # would be a fact gridmorph silently lacks.
    message(FATAL_ERROR "${GRIDMORPH_SHARED_FACTS}: a line CMake cannot read: ${line}")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${GRIDMORPH_GENERATED_INCLUDE_DIR}/base/shared_facts.hpp CONTENT [[
// Written by CMake from src/batch/gridmorph_batch/shared_facts.py: change
// the facts there (gridmorph-batch reads the same file).
#pragma once

#include <cstdint>
#include <string_view>

namespace gridmorph::facts {

@fact_constants@
}  // namespace gridmorph::facts
]] @ONLY)
