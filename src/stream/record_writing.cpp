/*
 * Composes records as list text or formatted fields and appends them to standard output's buffer,
 * so a record written here may leave only with a later flush.
 */
#include "stream/record_writing.hpp"

#include "stream/output_stream.hpp"

namespace gridmorph {

void write_list_record(std::initializer_list<std::string_view> items) {
  out_write(compose_list_records(std::span<const std::string_view>(items.begin(), items.size())));
}

void write_formatted_record(const FieldFormat& format, std::span<const FieldValue> values) {
  // The extra byte holds the newline added after the composed text; both are committed together.
  char* out = out_reserve(FORMATTED_RECORD_MAX + 1);
  const std::size_t length = compose_formatted_record(out, format, values);
  out[length] = '\n';
  out_commit(length + 1);
}

void write_formatted_record(const FieldFormat& format, std::initializer_list<FieldValue> values) {
  write_formatted_record(format, std::span<const FieldValue>(values.begin(), values.size()));
}

}  // namespace gridmorph
