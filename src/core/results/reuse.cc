#include "core/results/reuse.h"

#include <unordered_set>

namespace morvex::core::manifest {
namespace {

// One text for the four facts. Paths and names cannot hold a NUL byte (file
// systems and the grammars' identifiers exclude it), so NUL separates them.
std::string facts_key(std::string_view file_path, const std::optional<std::string>& name, ChunkType type,
                      std::string_view content_sha256) {
  std::string key;
  key.reserve(file_path.size() + (name ? name->size() : 0) + content_sha256.size() + 6);
  key.append(file_path).push_back('\0');
  // An absent name and an empty one differ.
  if (name) {
    key.push_back('n');
    key.append(*name);
  } else {
    key.push_back('-');
  }
  key.push_back('\0');
  key.append(json_name(type)).push_back('\0');
  key.append(content_sha256);
  return key;
}

// What makes an analysis answer a request: the model, its token limit and the
// system prompt.
std::optional<std::string> config_difference(const Config& old_config, const Config& config) {
  if (old_config.model != config.model) return "model \"" + old_config.model + "\", now \"" + config.model + "\"";
  if (old_config.max_tokens != config.max_tokens) {
    return "max_tokens " + std::to_string(old_config.max_tokens) + ", now " + std::to_string(config.max_tokens);
  }
  if (old_config.analysis_mode != config.analysis_mode) return std::string("another analysis_mode");
  return std::nullopt;
}

}  // namespace

Result<ReusePlan> ReusePlan::make(const Manifest& old_manifest, const std::vector<AnalysisResult>& previous,
                                  const Config& config) {
  if (auto difference = config_difference(old_manifest.header.config, config)) {
    return Error("the old manifest was made with " + *difference +
                 ": its analyses answer other requests and cannot stand for this run's");
  }
  std::unordered_set<std::string_view> ids;
  ids.reserve(old_manifest.entries.size());
  for (const Entry& entry : old_manifest.entries) ids.insert(entry.custom_id);

  std::unordered_set<std::string_view> succeeded;
  for (const AnalysisResult& r : previous) {
    if (!ids.contains(r.chunk_id)) {
      if (r.file_path.starts_with("unknown:") && std::string_view(r.file_path).substr(8) == r.chunk_id) continue;
      return Error("the previous results hold " + r.chunk_id + " (" + r.file_path +
                   "), which the old manifest lacks: they are the results of another run");
    }
    // An empty answer is no analysis to keep: its chunk is asked again.
    if (r.status == ResultStatus::Succeeded && r.analysis.find_first_not_of(" \t\r\n") != std::string::npos) {
      succeeded.insert(r.chunk_id);
    }
  }

  std::unordered_set<std::string_view> answered;
  for (const AnalysisResult& r : previous) answered.insert(r.chunk_id);

  ReusePlan plan;
  for (const Entry& entry : old_manifest.entries) {
    plan.places_.insert(facts_key(entry.file_path, entry.name, entry.chunk_type, {}));
    if (!succeeded.contains(entry.custom_id)) {
      // Chunks the old run did not send (skipped) count as unanswered too:
      // they have no analysis to keep.
      plan.not_reusable_.try_emplace(facts_key(entry.file_path, entry.name, entry.chunk_type, entry.content_sha256),
                                     answered.contains(entry.custom_id) ? Rerun::Failed : Rerun::Unanswered);
      continue;
    }
    plan.by_facts_[facts_key(entry.file_path, entry.name, entry.chunk_type, entry.content_sha256)]
        .custom_ids.push_back(entry.custom_id);
    ++plan.available_;
  }
  return plan;
}

std::optional<std::string> ReusePlan::take(std::string_view file_path, const std::optional<std::string>& name,
                                           ChunkType type, std::string_view content_sha256) {
  const auto found = by_facts_.find(facts_key(file_path, name, type, content_sha256));
  if (found == by_facts_.end() || found->second.next == found->second.custom_ids.size()) return std::nullopt;
  --available_;
  return found->second.custom_ids[found->second.next++];
}

Rerun ReusePlan::why_sent(std::string_view file_path, const std::optional<std::string>& name, ChunkType type,
                          std::string_view content_sha256) const {
  const auto old = not_reusable_.find(facts_key(file_path, name, type, content_sha256));
  if (old != not_reusable_.end()) return old->second;
  // The same chunk, once reused up: a chunk that repeats beyond the old run's copies is new.
  if (by_facts_.contains(facts_key(file_path, name, type, content_sha256))) return Rerun::New;
  return places_.contains(facts_key(file_path, name, type, {})) ? Rerun::Changed : Rerun::New;
}

}  // namespace morvex::core::manifest
