#include "core/base/languages.h"

#include <algorithm>
#include <array>

namespace morvex::core::languages {
namespace {

using enum ChunkType;
using Names = std::string_view[];

constexpr Names kGoExtensions = {"go"};
constexpr ChunkKind kGoKinds[] = {{"function_declaration", Function}, {"method_declaration", Function}};
constexpr Names kGoImports = {"import "};

constexpr Names kJavaExtensions = {"java"};
constexpr ChunkKind kJavaKinds[] = {{"method_declaration", Function}, {"class_declaration", Class}};
constexpr Names kJavaImports = {"import "};

constexpr Names kRustExtensions = {"rs"};
constexpr ChunkKind kRustKinds[] = {{"function_item", Function}, {"impl_item", Class}};
constexpr Names kRustImports = {"use ", "extern crate"};

constexpr Names kRubyExtensions = {"rb"};
constexpr ChunkKind kRubyKinds[] = {{"method", Function}, {"class", Class}};
constexpr Names kRubyImports = {"require ", "require_relative"};

constexpr Names kPythonExtensions = {"py"};
constexpr ChunkKind kPythonKinds[] = {{"function_definition", Function}, {"class_definition", Class}};
constexpr Names kPythonImports = {"import ", "from "};

constexpr Names kPhpExtensions = {"php"};
constexpr ChunkKind kPhpKinds[] = {{"function_definition", Function}, {"class_declaration", Class}};
constexpr Names kPhpImports = {"use "};
constexpr Names kPhpImportsAnywhere = {"require ", "include "};

// TypeScript and JavaScript cut the same kinds and read imports alike.
constexpr ChunkKind kScriptKinds[] = {{"function_declaration", Function}, {"method_definition", Function},
                                      {"class_declaration", Class},       {"arrow_function", Function},
                                      {"export_statement", Module}};
constexpr Names kScriptImports = {"import ", "require("};
constexpr Names kTypeScriptAliases = {"tsx"};
constexpr Names kTypeScriptExtensions = {"ts", "tsx"};
constexpr Names kJavaScriptAliases = {"jsx"};
constexpr Names kJavaScriptExtensions = {"js", "jsx"};

constexpr std::array<Language, 8> kLanguages{{
    // name, aliases, extensions, chunk kinds, import line starts, import text anywhere
    {"go", {}, kGoExtensions, kGoKinds, kGoImports, {}},
    {"java", {}, kJavaExtensions, kJavaKinds, kJavaImports, {}},
    {"rust", {}, kRustExtensions, kRustKinds, kRustImports, {}},
    {"ruby", {}, kRubyExtensions, kRubyKinds, kRubyImports, {}},
    {"python", {}, kPythonExtensions, kPythonKinds, kPythonImports, {}},
    {"php", {}, kPhpExtensions, kPhpKinds, kPhpImports, kPhpImportsAnywhere},
    {"typescript", kTypeScriptAliases, kTypeScriptExtensions, kScriptKinds, kScriptImports, {}},
    {"javascript", kJavaScriptAliases, kJavaScriptExtensions, kScriptKinds, kScriptImports, {}},
}};

bool holds(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::span<const Language> all() { return kLanguages; }

const Language* find(std::string_view name) {
  for (const Language& language : kLanguages) {
    if (language.name == name || holds(language.aliases, name)) return &language;
  }
  return nullptr;
}

const Language* for_extension(std::string_view extension) {
  for (const Language& language : kLanguages) {
    if (holds(language.extensions, extension)) return &language;
  }
  return nullptr;
}

}  // namespace morvex::core::languages
