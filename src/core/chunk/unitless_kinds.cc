// Written by scripts/unitless_kinds.js from the grammars' node-types.json; do
// not edit (run the script again after a grammar or a unit table changes).
#include "core/chunk/unitless_kinds.h"

namespace morvex::core::unitless_kinds {
namespace {

// Constant tables let a walk over a syntax tree skip subtrees that can hold no unit, and two
// lookups serve them by grammar name. A language has two arrays: the kinds to stop at, and the
// unit and context kinds that list was worked out for. A Row of kRows ties the pair together, and
// for_grammar and unit_kinds_for each hand out one half as a view. Nothing is built or changed at
// run time, so the lookups need no set-up or call order. The first array holds true only for the
// second: a newly added unit kind could turn a listed kind into one that hides units.
constexpr std::string_view k_go[] = {
    "blank_identifier", "break_statement", "comment", "continue_statement", "dot", "empty_statement", "escape_sequence",
    "fallthrough_statement", "false", "field_identifier", "float_literal", "goto_statement", "identifier",
    "imaginary_literal", "import_declaration", "import_spec", "import_spec_list", "int_literal",
    "interpreted_string_literal", "interpreted_string_literal_content", "iota", "label_name", "nil", "package_clause",
    "package_identifier", "qualified_type", "raw_string_literal", "raw_string_literal_content", "rune_literal", "true",
    "type_identifier",
};
// package_clause stands here and in k_go as well. That is no conflict: k_go speaks of what lies
// below a node, so the clause itself can still be met by the walk, which merely does not descend
// into it. Because func_literal is a unit, kinds that can hold an expression, such as
// return_statement, are absent from k_go.
constexpr std::string_view k_go_unit_kinds[] = {
    "function_declaration", "method_declaration", "func_literal", "type_declaration", "const_declaration",
    "var_declaration", "package_clause",
};

// A kind belongs here only if no part of it can lead to a unit. marker_annotation takes no
// arguments and is listed; an annotation with arguments is not, so the walk goes into it.
constexpr std::string_view k_java[] = {
    "asterisk", "binary_integer_literal", "block_comment", "boolean_type", "break_statement", "character_literal",
    "continue_statement", "decimal_floating_point_literal", "decimal_integer_literal", "escape_sequence",
    "exports_module_directive", "false", "floating_point_type", "hex_floating_point_literal", "hex_integer_literal",
    "identifier", "import_declaration", "inferred_parameters", "integral_type", "line_comment", "marker_annotation",
    "module_body", "multiline_string_fragment", "null_literal", "octal_integer_literal", "opens_module_directive",
    "provides_module_directive", "requires_modifier", "requires_module_directive", "scoped_identifier",
    "string_fragment", "super", "this", "true", "type_identifier", "underscore_pattern", "uses_module_directive",
    "void_type",
};
constexpr std::string_view k_java_unit_kinds[] = {
    "class_declaration", "interface_declaration", "enum_declaration", "record_declaration",
    "annotation_type_declaration", "method_declaration", "constructor_declaration", "compact_constructor_declaration",
    "static_initializer", "lambda_expression", "package_declaration",
};

// Plain strings are listed but template_string is not: a substitution such as `${() => 1}` holds
// an arrow_function, which is a unit.
constexpr std::string_view k_javascript[] = {
    "break_statement", "comment", "continue_statement", "debugger_statement", "empty_statement", "escape_sequence",
    "export_clause", "export_specifier", "false", "hash_bang_line", "html_character_reference", "html_comment",
    "identifier", "import", "import_clause", "import_specifier", "jsx_namespace_name", "jsx_text", "meta_property",
    "named_imports", "namespace_export", "namespace_import", "null", "number", "optional_chain",
    "private_property_identifier", "property_identifier", "regex", "regex_flags", "regex_pattern",
    "shorthand_property_identifier", "shorthand_property_identifier_pattern", "statement_identifier", "string",
    "string_fragment", "super", "this", "true", "undefined",
};
// "class" is here the named node of a class expression, not the keyword token spelled the same
// way, so names from these lists have to be compared with named nodes.
constexpr std::string_view k_javascript_unit_kinds[] = {
    "function_declaration", "generator_function_declaration", "class_declaration", "method_definition",
    "function_expression", "generator_function", "arrow_function", "class",
};

// nowdoc is listed whole because it takes no interpolation. For heredocs only the start and end
// markers are listed, so the walk still enters the heredoc itself.
constexpr std::string_view k_php[] = {
    "abstract_modifier", "base_clause", "boolean", "bottom_type", "cast_type", "class_interface_clause", "comment",
    "disjunctive_normal_form_type", "empty_statement", "escape_sequence", "final_modifier", "float", "goto_statement",
    "heredoc_end", "heredoc_start", "integer", "intersection_type", "name", "named_label_statement", "named_type",
    "namespace_name", "namespace_use_clause", "namespace_use_declaration", "namespace_use_group", "nowdoc",
    "nowdoc_body", "nowdoc_string", "null", "operation", "optional_type", "php_tag", "primitive_type", "qualified_name",
    "readonly_modifier", "reference_modifier", "relative_name", "relative_scope", "static_modifier", "string",
    "string_content", "text", "text_interpolation", "type_list", "union_type", "var_modifier", "variable_name",
    "variadic_placeholder", "visibility_modifier",
};
// namespace_definition occurs twice, and the repeat has to stay: the test joins the language's
// units and context statements and compares the whole sequence, so order and duplicates count.
constexpr std::string_view k_php_unit_kinds[] = {
    "function_definition", "method_declaration", "class_declaration", "interface_declaration", "trait_declaration",
    "enum_declaration", "namespace_definition", "anonymous_function", "arrow_function", "namespace_definition",
};

// Much longer than the other lists because no unit kind of Python is an expression: a lambda is
// not counted as a unit, and def and class cannot stand inside an expression. Whole statements
// such as return_statement and expression_statement can therefore be skipped. Compound statements
// such as if_statement are absent, since their blocks may hold definitions.
constexpr std::string_view k_python[] = {
    "aliased_import", "argument_list", "as_pattern", "assert_statement", "assignment", "attribute",
    "augmented_assignment", "await", "binary_operator", "boolean_operator", "break_statement", "call", "case_pattern",
    "chevron", "class_pattern", "comment", "comparison_operator", "complex_pattern", "concatenated_string",
    "conditional_expression", "constrained_type", "continue_statement", "decorator", "default_parameter",
    "delete_statement", "dict_pattern", "dictionary", "dictionary_comprehension", "dictionary_splat",
    "dictionary_splat_pattern", "dotted_name", "ellipsis", "escape_interpolation", "escape_sequence", "exec_statement",
    "expression_list", "expression_statement", "false", "float", "for_in_clause", "format_expression",
    "format_specifier", "future_import_statement", "generator_expression", "generic_type", "global_statement",
    "identifier", "if_clause", "import_from_statement", "import_prefix", "import_statement", "integer", "interpolation",
    "keyword_argument", "keyword_pattern", "keyword_separator", "lambda", "lambda_parameters", "line_continuation",
    "list", "list_comprehension", "list_pattern", "list_splat", "list_splat_pattern", "member_type", "named_expression",
    "none", "nonlocal_statement", "not_operator", "pair", "parameters", "parenthesized_expression",
    "parenthesized_list_splat", "pass_statement", "pattern_list", "positional_separator", "print_statement",
    "raise_statement", "relative_import", "return_statement", "set", "set_comprehension", "slice", "splat_pattern",
    "splat_type", "string", "string_content", "string_end", "string_start", "subscript", "true", "tuple",
    "tuple_pattern", "type", "type_alias_statement", "type_conversion", "type_parameter", "typed_default_parameter",
    "typed_parameter", "unary_operator", "union_pattern", "union_type", "wildcard_import", "with_clause", "with_item",
    "yield",
};
constexpr std::string_view k_python_unit_kinds[] = {
    "function_definition", "class_definition", "decorated_definition",
};

// string_content is listed but string is not, because "#{...}" inside a string may hold a call
// with a block. Calls are absent for the same reason: in `items.each { |x| x }` the block is a
// unit.
constexpr std::string_view k_ruby[] = {
    "block_parameter", "character", "class_variable", "comment", "complex", "constant", "empty_statement", "encoding",
    "escape_sequence", "false", "file", "float", "forward_argument", "forward_parameter", "global_variable",
    "hash_key_symbol", "hash_splat_nil", "hash_splat_parameter", "heredoc_beginning", "heredoc_content", "heredoc_end",
    "identifier", "instance_variable", "integer", "line", "nil", "operator", "rational", "self", "setter",
    "simple_symbol", "splat_parameter", "string_content", "super", "true", "uninterpreted",
    "variable_reference_pattern",
};
constexpr std::string_view k_ruby_unit_kinds[] = {
    "method", "singleton_method", "class", "module", "singleton_class", "do_block", "block",
};

// token_tree covers the arguments of a macro call, which are parsed as bare tokens: the closure in
// `vec![|x| x]` yields no closure_expression node. continue_expression is listed but
// break_expression is not, since a break may carry a value and that value may be a closure.
constexpr std::string_view k_rust[] = {
    "block_comment", "boolean_literal", "char_literal", "continue_expression", "crate", "doc_comment",
    "empty_statement", "escape_sequence", "extern_modifier", "field_identifier", "float_literal", "for_lifetimes",
    "fragment_specifier", "function_modifiers", "identifier", "inner_doc_comment_marker", "integer_literal", "label",
    "lifetime", "line_comment", "macro_definition", "macro_rule", "metavariable", "mutable_specifier",
    "negative_literal", "never_type", "outer_doc_comment_marker", "primitive_type", "raw_string_literal",
    "remaining_field_pattern", "self", "self_parameter", "shebang", "shorthand_field_identifier", "string_content",
    "string_literal", "super", "token_binding_pattern", "token_repetition", "token_repetition_pattern", "token_tree",
    "token_tree_pattern", "type_identifier", "unit_expression", "unit_type", "use_bounds",
};
// macro_definition is also in k_rust: the macro can be a unit itself, while its rules hold only
// token patterns and token trees, with no units below.
constexpr std::string_view k_rust_unit_kinds[] = {
    "function_item", "function_signature_item", "impl_item", "trait_item", "struct_item", "enum_item", "union_item",
    "mod_item", "macro_definition", "const_item", "static_item", "type_item", "closure_expression",
};

constexpr std::string_view k_typescript[] = {
    "accessibility_modifier", "break_statement", "comment", "continue_statement", "debugger_statement",
    "empty_statement", "escape_sequence", "existential_type", "export_clause", "export_specifier", "false",
    "hash_bang_line", "html_comment", "identifier", "import", "import_clause", "import_require_clause",
    "import_specifier", "meta_property", "named_imports", "namespace_export", "namespace_import", "null", "number",
    "optional_chain", "override_modifier", "predefined_type", "private_property_identifier", "property_identifier",
    "regex", "regex_flags", "regex_pattern", "shorthand_property_identifier", "shorthand_property_identifier_pattern",
    "statement_identifier", "string", "string_fragment", "super", "this", "this_type", "true", "type_identifier",
    "undefined",
};
constexpr std::string_view k_typescript_unit_kinds[] = {
    "function_declaration", "generator_function_declaration", "class_declaration", "method_definition",
    "function_expression", "generator_function", "arrow_function", "class", "abstract_class_declaration",
    "interface_declaration", "type_alias_declaration", "enum_declaration", "internal_module", "module",
    "function_signature", "abstract_method_signature",
};

// Holds views only. They point to string literals and to the constant arrays above, which live as
// long as the program, so spans handed out from a row never dangle.
struct Row {
  std::string_view grammar;
  // Kinds whose descendants need no visit; a node of such a kind may still be a unit itself.
  std::span<const std::string_view> kinds;
  // Unit kinds first, then context statements, with no mark where one group ends and the other
  // begins.
  std::span<const std::string_view> unit_kinds;
};

// Each span takes its length from its array, so a list can grow without a change here. Both spans
// have the same type, so swapping them in a row would still compile; the comparison with the
// language table in the test would catch it.
constexpr Row kRows[] = {
    {"go", k_go, k_go_unit_kinds},
    {"java", k_java, k_java_unit_kinds},
    {"javascript", k_javascript, k_javascript_unit_kinds},
    {"php", k_php, k_php_unit_kinds},
    {"python", k_python, k_python_unit_kinds},
    {"ruby", k_ruby, k_ruby_unit_kinds},
    {"rust", k_rust, k_rust_unit_kinds},
    {"typescript", k_typescript, k_typescript_unit_kinds},
};

}  // namespace

// Scans the rows in order and returns the first match. Names are compared exactly, including case:
// "java" finds its row, while "Java" or "tsx" passes all of them and gets an empty span.
std::span<const std::string_view> for_grammar(std::string_view grammar) {
  for (const Row& row : kRows) {
    if (row.grammar == grammar) return row.kinds;
  }
  // An empty result errs on the harmless side: with no kind to stop at, the walk visits more nodes
  // but loses no unit. A kind listed wrongly would do the opposite and hide units without an
  // error.
  return {};
}

// Searches the same rows as for_grammar, so for one name both answers come from the same row and
// belong together.
std::span<const std::string_view> unit_kinds_for(std::string_view grammar) {
  for (const Row& row : kRows) {
    if (row.grammar == grammar) return row.unit_kinds;
  }
  // The test takes an empty span to mean that the language has no row and skips it, so a row with
  // an empty unit list would go unchecked.
  return {};
}

}  // namespace morvex::core::unitless_kinds
