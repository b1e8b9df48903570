// The SARIF log for code-scanning services: only succeeded analyses that
// state a severity become results (level by severity), each with its region,
// a fingerprint that holds while the chunk's content does, and a uri relative
// to the repository's root. Failed requests, unknown ids and results that
// cannot be placed go to the invocation's notifications instead, so that no
// failure of the service ever shows as an alert on the code. The run keeps
// within the limits those services place on one upload: past them the most
// severe results are kept, and the log says how many were left out.
#include <algorithm>
#include <array>
#include <numeric>

#include "core/base/json/writer.h"
#include "core/base/sha256.h"
#include "core/outputs/outputs.h"
#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

// Notifications of single results past this many are summed up in one.
constexpr std::size_t kMaxNotifications = 1000;
// Counted in bytes, not characters; `short_text` may cut a little lower and then adds three dots,
// so a shortened text has at most 403 bytes.
constexpr std::size_t kMaxNotificationText = 400;

// Pairs an analysis mode with the texts of its SARIF rule. A run has one mode, so exactly one of
// these entries reaches the log.
struct ModeRule {
  std::string_view mode;  // the configuration's name of the analysis mode
  std::string_view id;
  std::string_view name;
  std::string_view description;
};

// The entry with the empty mode must stay last, because `rule_of` falls back to `back()` for a
// mode that matches nothing.
constexpr std::array<ModeRule, 8> kModeRules = {{
    {"summarise", "morvex/summary", "Summary", "A model's summary of a code chunk"},
    {"dependencies", "morvex/dependencies", "Dependencies", "A model's analysis of a code chunk's dependencies"},
    {"code_review", "morvex/code-review", "CodeReview", "A model's review of a code chunk"},
    {"test_generation", "morvex/test-generation", "TestGeneration", "Tests a model proposes for a code chunk"},
    {"security_audit", "morvex/security-audit", "SecurityAudit", "A model's security audit of a code chunk"},
    {"doc_generation", "morvex/documentation", "Documentation", "Documentation a model proposes for a code chunk"},
    {"custom", "morvex/custom", "CustomAnalysis", "A model's analysis of a code chunk, asked with a custom prompt"},
    {"", "morvex/analysis", "Analysis", "A model's analysis of a code chunk"},
}};

const ModeRule& rule_of(std::string_view mode) {
  for (const ModeRule& rule : kModeRules) {
    if (rule.mode == mode) return rule;
  }
  return kModeRules.back();
}

// Low, info and none all end as "note" through the default, so a result let in without a severity
// still gets a level.
std::string_view level_of(Severity severity) {
  switch (severity) {
    case Severity::Critical:
    case Severity::High: return "error";
    case Severity::Medium: return "warning";
    default: return "note";
  }
}

// Whether `path` may stand in a relative uri: not empty, not absolute, no
// "." or ".." segment, no scheme (an "unknown:<id>" path has one).
bool placeable(std::string_view path) {
  // A colon anywhere refuses the path, not just one in the first segment, so "src/a:b.cc" is
  // turned down as well.
  if (path.empty() || path.front() == '/' || path.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  // The bound is `<=` so that a trailing slash is noticed: for "src/" the second round starts at
  // 4, the size, finds an empty segment and refuses the path. "src/a.cc" leaves the loop with
  // start at 9, past its size of 8.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The level views a string literal, while the text is owned because it is put together for each
// notice.
struct Notice {
  std::string_view level;
  std::string text;
};

// Names a result for a notice: the path, then the chunk's name and its bracketed lines, each only
// where known. The path is not shortened here.
std::string where(const ResultView& r) {
  std::string out(r.file_path);
  if (r.name) out.append(" ").append(*r.name);
  if (r.lines) {
    out.append(" (");
    append_line_range(out, *r.lines);
    out.append(")");
  }
  return out;
}

// Texts within the limit come back unchanged. Otherwise the cut steps back while it stands on a
// continuation byte: if a three-byte character fills bytes 399 to 401, the cut moves from 400 to
// 399 and the whole character is dropped.
std::string short_text(std::string_view text) {
  if (text.size() <= kMaxNotificationText) return std::string(text);
  std::size_t cut = kMaxNotificationText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  return std::string(text.substr(0, cut)) + "...";
}

void write_message(json::Writer& writer, std::string_view text) {
  writer.key("message");
  writer.begin_object();
  writer.member("text", text);
  writer.end_object();
}

}  // namespace

// Works in three passes: sort each result into `kept` or a counter, trim `kept` to the limit, then
// write the document. Only an unusable uri base gives an error; failed requests still yield a log,
// as does an empty list.
Result<std::string> render_sarif_scan_views(std::span<const ResultView> results, const ReportOptions& options) {
  const std::optional<std::string_view> normalised = normalised_uri_base(options.uri_base);
  if (!normalised) {
    return Error("invalid uri base " + std::string(options.uri_base) +
                 ": expected a relative path within the repository, without \".\" or \"..\" segments");
  }
  const std::string base(*normalised);
  const ModeRule& rule = rule_of(options.analysis_mode);

  std::vector<Notice> notices;
  std::vector<std::size_t> kept;  // indexes of the results that become alerts
  std::uint64_t unstated = 0, failed = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const ResultView& r = results[i];
    // The status is tested first, so a failed request with an unusable path is counted once and
    // reported with its own error text.
    if (r.status != ResultStatus::Succeeded) {
      ++failed;
      if (notices.size() < kMaxNotifications) {
        notices.push_back({r.status == ResultStatus::Errored ? "error" : "warning",
                           std::string(json_name(r.status)) + " request for " + where(r) + ": " +
                               short_text(r.analysis)});
      }
      continue;
    }
    // Whatever passes this test has a usable path and lines, which is why the writing loop can
    // dereference `r.lines` without asking again.
    if (!placeable(r.file_path) || !r.lines) {
      ++failed;
      if (notices.size() < kMaxNotifications) {
        notices.push_back({"warning", !placeable(r.file_path)
                                          ? "an analysis of " + short_text(r.file_path) +
                                                ", which names no file of the repository, is left out"
                                          : "an analysis of " + where(r) +
                                                " has no lines (aggregate through the request manifest to place it) "
                                                "and is left out"});
      }
      continue;
    }
    // With `options.all`, results without a severity are kept too, and count as `Severity::None`
    // in ranking and output.
    if ((!r.severity || *r.severity == Severity::None) && !options.all) {
      ++unstated;
      continue;
    }
    kept.push_back(i);
  }
  // Until here only the loop has added notices, so a full list means the cap was reached. With
  // 1200 failures, 1000 are listed and this one says 200 more. The summaries below are added
  // regardless of the cap.
  if (notices.size() == kMaxNotifications && failed > kMaxNotifications) {
    notices.push_back({"warning", std::to_string(failed - kMaxNotifications) + " more results not shown here"});
  }
  if (unstated > 0) {
    notices.push_back({"note", std::to_string(unstated) +
                                   " succeeded analyses state no severity (or \"none\") and are left out; "
                                   "include them as notes with --all (option `all`)"});
  }
  std::uint64_t over = 0;
  // The caller can lower the limit but not raise it above `kMaxSarifResults`.
  const std::size_t limit = std::min(options.max_results, kMaxSarifResults);
  if (kept.size() > limit) {
    // The most severe first, in input order within a level; then back to input order.
    const auto rank = [&](std::size_t i) { return static_cast<int>(results[i].severity.value_or(Severity::None)); };
    // Relies on the enumerators of `Severity` growing with severity. For low, high, medium, high
    // and a limit of 2, the order becomes 1, 3, 2, 0; indexes 1 and 3 stay and `over` is 2.
    std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return rank(a) > rank(b); });
    over = kept.size() - limit;
    kept.resize(limit);
    // Indexes were collected in ascending order, so sorting them by value restores the input
    // order.
    std::sort(kept.begin(), kept.end());
    notices.push_back({"warning", std::to_string(over) + " results left out past the limit of " +
                                      std::to_string(limit) + " results per run; the most severe were kept"});
  }

  std::string out;
  reserve_document(out, estimated_size(results, 600, 4096));
  json::Writer writer(out, json::Writer::Style::Pretty);
  open_sarif_driver(writer);
  // `open_sarif_driver` leaves the writer waiting for the rules array. The array has a single
  // element, so each result below can use rule index 0.
  writer.begin_array();
  writer.begin_object();
  writer.member("id", rule.id);
  writer.member("name", rule.name);
  writer.key("shortDescription");
  writer.begin_object();
  writer.member("text", rule.description);
  writer.end_object();
  writer.key("help");
  writer.begin_object();
  writer.member("text", std::string(rule.description) +
                            ". The level follows the severity the analysis states (critical and high: error, "
                            "medium: warning, low and info: note); read the analysis in the alert's message.");
  writer.end_object();
  writer.key("defaultConfiguration");
  writer.begin_object();
  // Only a fallback, since each result writes its own level.
  writer.member("level", "note");
  writer.end_object();
  writer.end_object();
  writer.end_array();
  // This and the next call close the objects `open_sarif_driver` left open around the rules, so
  // that the following keys belong to the run.
  writer.end_object();
  writer.end_object();

  writer.key("invocations");
  writer.begin_array();
  writer.begin_object();
  writer.key("executionSuccessful");
  // The writer is told that a value follows, and the literal then goes straight into `out`, the
  // buffer it writes to. It is true even when single requests failed; those show up as
  // notifications.
  writer.begin_raw_value();
  out.append("true");
  writer.key("toolExecutionNotifications");
  writer.begin_array();
  for (const Notice& notice : notices) {
    writer.begin_object();
    write_message(writer, notice.text);
    writer.member("level", notice.level);
    writer.end_object();
  }
  writer.end_array();
  writer.end_object();
  writer.end_array();

  // The base is only described and given no uri, so the reader of the log supplies the root that
  // result uris are relative to.
  writer.key("originalUriBaseIds");
  writer.begin_object();
  writer.key("SRCROOT");
  writer.begin_object();
  writer.key("description");
  writer.begin_object();
  writer.member("text", "The root of the repository");
  writer.end_object();
  writer.end_object();
  writer.end_object();

  writer.key("results");
  writer.begin_array();
  // Both buffers are reused for all results, so each round must start by emptying them.
  std::string uri, key;
  for (const std::size_t i : kept) {
    const ResultView& r = results[i];
    uri.clear();
    // An empty base adds no slash, which would make the uri absolute. With base "app", the file
    // "src/my file.cc" becomes "app/src/my%20file.cc".
    if (!base.empty()) {
      append_uri_path(uri, base);
      uri.push_back('/');
    }
    append_uri_path(uri, r.file_path);
    // The same chunk content in the same file under the same rule: the same alert.
    key.assign(rule.id).push_back('\0');
    // The zero bytes keep neighbouring parts from running together. The uri includes the base, so
    // another base gives other fingerprints.
    key.append(uri).push_back('\0');
    // Line numbers stay out of the key, so a chunk that merely moves within its file keeps its
    // fingerprint. Without a content hash, type and name stand in, and edits to the content then
    // go unnoticed.
    if (r.content_sha256) {
      key.append(*r.content_sha256);
    } else {
      key.append(json_name(r.chunk_type)).push_back('\0');
      key.append(r.name.value_or(""));
    }
    const Severity severity = r.severity.value_or(Severity::None);
    writer.begin_object();
    writer.member("ruleId", rule.id);
    writer.member("ruleIndex", std::uint64_t{0});
    writer.member("level", level_of(severity));
    write_message(writer, r.analysis);
    writer.key("locations");
    writer.begin_array();
    writer.begin_object();
    writer.key("physicalLocation");
    writer.begin_object();
    writer.key("artifactLocation");
    writer.begin_object();
    writer.member("uri", uri);
    writer.member("uriBaseId", "SRCROOT");
    writer.end_object();
    writer.key("region");
    writer.begin_object();
    writer.member("startLine", r.lines->start);
    writer.member("endLine", r.lines->end);
    writer.end_object();
    writer.end_object();
    if (r.name) {
      writer.key("logicalLocations");
      writer.begin_array();
      writer.begin_object();
      writer.member("name", *r.name);
      writer.member("kind", r.chunk_type == ChunkType::Class ? "type" : "function");
      writer.end_object();
      writer.end_array();
    }
    writer.end_object();
    writer.end_array();
    writer.key("partialFingerprints");
    writer.begin_object();
    writer.member("morvexChunk/v1", Sha256::hex(key));
    writer.end_object();
    writer.key("properties");
    writer.begin_object();
    // Keeps the distinction the level loses, such as critical against high, which are both
    // "error".
    writer.member("severity", json_name(severity));
    writer.member("chunkType", json_name(r.chunk_type));
    writer.end_object();
    writer.end_object();
  }
  writer.end_array();
  writer.key("properties");
  writer.begin_object();
  // Each input result is counted once: the results written plus these three numbers add up to
  // `results.size()`.
  writer.member("leftOutPastLimits", over);
  writer.member("leftOutWithoutSeverity", unstated);
  writer.member("failedOrUnplaced", failed);
  writer.end_object();
  writer.end_object();
  writer.end_array();
  writer.end_object();
  return out;
}

}  // namespace morvex::core::outputs
