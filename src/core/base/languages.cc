#include "core/base/languages.h"

#include <algorithm>
#include <array>

namespace morvex::core::languages {
namespace {

using enum ChunkType;
using enum NameRule;
using Names = std::string_view[];
using Units = UnitKind[];

// Flags of a unit row, after its name rule: container, outside_functions, needs_body.
constexpr bool kContainer = true;

// The complete chunking's unit tables, one per language: node kind, chunk
// type, the word for it, the name rule and flags. A kind not listed is not a
// unit: its lines belong to the unit or the code around it.
constexpr Units kGoUnits = {
    {"function_declaration", Function, "function", Declared},
    {"method_declaration", Function, "method", Receiver},
    {"func_literal", Function, "function", Bound},
    {"type_declaration", Class, "type", Specs},
    {"const_declaration", Block, "constants", Specs, false, true},
    {"var_declaration", Block, "variables", Specs, false, true},
};
constexpr Names kGoContext = {"package_clause"};
constexpr Names kSlashLeading = {"//", "/*", "*"};

constexpr Units kJavaUnits = {
    {"class_declaration", Class, "class", Declared, kContainer},
    {"interface_declaration", Class, "interface", Declared, kContainer},
    {"enum_declaration", Class, "enum", Declared, kContainer},
    {"record_declaration", Class, "record", Declared, kContainer},
    {"annotation_type_declaration", Class, "annotation", Declared, kContainer},
    {"method_declaration", Function, "method", Declared},
    {"constructor_declaration", Function, "constructor", Declared},
    {"compact_constructor_declaration", Function, "constructor", Declared},
    {"static_initializer", Function, "initializer", Declared},
    {"lambda_expression", Function, "lambda", Bound},
};
constexpr Names kJavaContext = {"package_declaration"};
constexpr Names kJavaLeading = {"//", "/*", "*", "@"};

constexpr Units kRustUnits = {
    {"function_item", Function, "function", Declared},
    {"function_signature_item", Function, "function", Declared},
    {"impl_item", Class, "impl", Impl, kContainer},
    {"trait_item", Class, "trait", Declared, kContainer},
    {"struct_item", Class, "struct", Declared},
    {"enum_item", Class, "enum", Declared},
    {"union_item", Class, "union", Declared},
    {"mod_item", Module, "module", Declared, kContainer, false, true},
    {"macro_definition", Function, "macro", Declared},
    {"const_item", Block, "constant", Declared, false, true},
    {"static_item", Block, "static", Declared, false, true},
    {"type_item", Block, "type", Declared, false, true},
    {"closure_expression", Function, "closure", Bound},
};
constexpr Names kRustLeading = {"//", "/*", "*", "#["};

constexpr Units kRubyUnits = {
    {"method", Function, "method", Declared},
    {"singleton_method", Function, "method", Declared},
    {"class", Class, "class", Declared, kContainer},
    {"module", Module, "module", Declared, kContainer},
    {"singleton_class", Class, "class", Declared},
    {"do_block", Function, "block", Call},
    {"block", Function, "block", Call},
};
constexpr Names kHashLeading = {"#"};

constexpr Units kPythonUnits = {
    {"function_definition", Function, "function", Declared},
    {"class_definition", Class, "class", Declared, kContainer},
    {"decorated_definition", Function, "function", Wrapper},
};
constexpr Names kPythonLeading = {"#", "@"};

constexpr Units kPhpUnits = {
    {"function_definition", Function, "function", Declared},
    {"method_declaration", Function, "method", Declared},
    {"class_declaration", Class, "class", Declared, kContainer},
    {"interface_declaration", Class, "interface", Declared, kContainer},
    {"trait_declaration", Class, "trait", Declared, kContainer},
    {"enum_declaration", Class, "enum", Declared, kContainer},
    {"namespace_definition", Module, "namespace", Declared, kContainer, false, true},
    {"anonymous_function", Function, "function", Bound},
    {"arrow_function", Function, "function", Bound},
};
constexpr Names kPhpContext = {"namespace_definition"};
constexpr Names kPhpLeading = {"//", "/*", "*", "#"};

// TypeScript's units are JavaScript's and its declarations of types.
constexpr Units kJavaScriptUnits = {
    {"function_declaration", Function, "function", Declared},
    {"generator_function_declaration", Function, "function", Declared},
    {"class_declaration", Class, "class", Declared, kContainer},
    {"method_definition", Function, "method", Declared},
    {"function_expression", Function, "function", Bound},
    {"generator_function", Function, "function", Bound},
    {"arrow_function", Function, "function", Bound},
    {"class", Class, "class", Bound, kContainer},
};
constexpr Units kTypeScriptUnits = {
    {"function_declaration", Function, "function", Declared},
    {"generator_function_declaration", Function, "function", Declared},
    {"class_declaration", Class, "class", Declared, kContainer},
    {"method_definition", Function, "method", Declared},
    {"function_expression", Function, "function", Bound},
    {"generator_function", Function, "function", Bound},
    {"arrow_function", Function, "function", Bound},
    {"class", Class, "class", Bound, kContainer},
    {"abstract_class_declaration", Class, "class", Declared, kContainer},
    {"interface_declaration", Class, "interface", Declared, kContainer},
    {"type_alias_declaration", Block, "type", Declared},
    {"enum_declaration", Class, "enum", Declared},
    {"internal_module", Module, "namespace", Declared, kContainer},
    {"module", Module, "module", Declared, kContainer},
    {"function_signature", Function, "function", Declared},
    {"abstract_method_signature", Function, "method", Declared},
};
constexpr Names kScriptLeading = {"//", "/*", "*", "@"};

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
    // name, aliases, extensions, chunk kinds, import line starts, import text anywhere,
    // units, context statements, line comment, leading lines
    {"go", {}, kGoExtensions, kGoKinds, kGoImports, {}, kGoUnits, kGoContext, "//", kSlashLeading},
    {"java", {}, kJavaExtensions, kJavaKinds, kJavaImports, {}, kJavaUnits, kJavaContext, "//", kJavaLeading},
    {"rust", {}, kRustExtensions, kRustKinds, kRustImports, {}, kRustUnits, {}, "//", kRustLeading},
    {"ruby", {}, kRubyExtensions, kRubyKinds, kRubyImports, {}, kRubyUnits, {}, "#", kHashLeading},
    {"python", {}, kPythonExtensions, kPythonKinds, kPythonImports, {}, kPythonUnits, {}, "#", kPythonLeading},
    {"php", {}, kPhpExtensions, kPhpKinds, kPhpImports, kPhpImportsAnywhere, kPhpUnits, kPhpContext, "//",
     kPhpLeading},
    {"typescript", kTypeScriptAliases, kTypeScriptExtensions, kScriptKinds, kScriptImports, {}, kTypeScriptUnits, {},
     "//", kScriptLeading},
    {"javascript", kJavaScriptAliases, kJavaScriptExtensions, kScriptKinds, kScriptImports, {}, kJavaScriptUnits, {},
     "//", kScriptLeading},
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
