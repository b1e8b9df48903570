// Fuzzes the request manifest reader, then the join through what it accepts.
// A text is a manifest or one error; joining a result line for every entry's
// custom id must put each result on its own entry, lines included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/results/manifest.h"
#include "core/results/manifest_join.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvex::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<manifest::Manifest> read = manifest::read(text);
  if (!read.ok()) {
    FUZZ_CHECK(!read.error().message().empty());
    return 0;
  }
  std::string results;
  for (const manifest::Entry& entry : read->entries) {
    results.append(R"({"custom_id":")").append(entry.custom_id).append(R"(","result":{"type":"expired"}})").append("\n");
  }
  Result<std::vector<AnalysisResult>> joined = manifest::join(results, *read);
  FUZZ_CHECK(joined.ok());
  FUZZ_CHECK(joined->size() == read->entries.size());
  for (std::size_t i = 0; i < joined->size(); ++i) {
    const AnalysisResult& r = (*joined)[i];
    const manifest::Entry& entry = read->entries[i];
    FUZZ_CHECK(r.chunk_id == entry.custom_id && r.file_path == entry.file_path && r.name == entry.name);
    // Lines count from 1; an empty file's chunk ends on line 0.
    const bool empty_file = entry.lines.start == 1 && entry.lines.end == 0;
    FUZZ_CHECK(r.lines && *r.lines == entry.lines && entry.lines.start >= 1 &&
               (entry.lines.start <= entry.lines.end || empty_file));
  }
  return 0;
}
