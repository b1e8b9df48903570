// The CSV table: a header and one record of six fields per result, fields
// separated by ",", every record ended by a single line feed. A field is quoted
// only when it holds a comma, a double quote, a carriage return or a line
// feed; inside quotes a double quote is doubled and line breaks stay as they are.
// With lines, two columns follow the six: start_line and end_line, empty when
// the lines are unknown.
#include <array>
#include <cstring>

#include "core/base/byte_scan.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> table{};
  table[','] = table['"'] = table['\r'] = table['\n'] = true;
  return table;
}();

void append_field(std::string& out, std::string_view field) {
  const char* const end = field.data() + field.size();
  const char* p = byte_scan::skip_words_without<',', '"', '\r', '\n'>(field.data(), end);
  while (p != end && !kNeedsQuotes[static_cast<unsigned char>(*p)]) ++p;
  if (p == end) {
    out.append(field);
    return;
  }
  out.push_back('"');
  const char* run = field.data();
  while (const void* quote = std::memchr(run, '"', end - run)) {
    const char* q = static_cast<const char*>(quote);
    out.append(run, q + 1);  // the quote itself, then its double below
    out.push_back('"');
    run = q + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

}  // namespace

std::string render_csv_views(std::span<const ResultView> results, LineMembers lines) {
  std::string out;
  reserve_document(out, estimated_size(results, 32, 64));
  out.append("chunk_id,file_path,chunk_type,name,status,analysis");
  out.append(lines == LineMembers::Include ? ",start_line,end_line\n" : "\n");
  for (const ResultView& r : results) {
    append_field(out, r.chunk_id);
    out.push_back(',');
    append_field(out, r.file_path);
    out.push_back(',');
    out.append(display_name(r.chunk_type));
    out.push_back(',');
    if (r.name) append_field(out, *r.name);
    out.push_back(',');
    out.append(display_name(r.status));
    out.push_back(',');
    append_field(out, r.analysis);
    if (lines == LineMembers::Include) {
      out.push_back(',');
      if (r.lines) append_decimal(out, r.lines->start);
      out.push_back(',');
      if (r.lines) append_decimal(out, r.lines->end);
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace morvex::core::outputs
