// Text records written to standard output: composed (text/records.hpp),
// then appended to the stream.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "text/records.hpp"

namespace gridmorph {

void write_list_record(std::initializer_list<std::string_view> items);
void write_formatted_record(const FieldFormat& format, std::span<const FieldValue> values);
void write_formatted_record(const FieldFormat& format, std::initializer_list<FieldValue> values);

}  // namespace gridmorph
