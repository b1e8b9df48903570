// Written by scripts/chunkless_kinds.js from the grammars' node-types.json; do
// not edit (run the script again after a grammar changes).
#include "core/chunk/chunkless_kinds.h"

namespace morvex::core::chunkless_kinds {
namespace {

constexpr std::string_view k_go[] = {
    "argument_list", "array_type", "assignment_statement", "binary_expression", "blank_identifier", "block",
    "break_statement", "call_expression", "channel_type", "comment", "communication_case", "composite_literal",
    "const_declaration", "const_spec", "continue_statement", "dec_statement", "default_case", "defer_statement", "dot",
    "empty_statement", "escape_sequence", "expression_case", "expression_list", "expression_statement",
    "expression_switch_statement", "fallthrough_statement", "false", "field_declaration", "field_declaration_list",
    "field_identifier", "float_literal", "for_clause", "for_statement", "func_literal", "function_declaration",
    "function_type", "generic_type", "go_statement", "goto_statement", "identifier", "if_statement",
    "imaginary_literal", "implicit_length_array_type", "import_declaration", "import_spec", "import_spec_list",
    "inc_statement", "index_expression", "int_literal", "interface_type", "interpreted_string_literal",
    "interpreted_string_literal_content", "iota", "keyed_element", "label_name", "labeled_statement", "literal_element",
    "literal_value", "map_type", "method_declaration", "method_elem", "negated_type", "nil", "package_clause",
    "package_identifier", "parameter_declaration", "parameter_list", "parenthesized_expression", "parenthesized_type",
    "pointer_type", "qualified_type", "range_clause", "raw_string_literal", "raw_string_literal_content",
    "receive_statement", "return_statement", "rune_literal", "select_statement", "selector_expression",
    "send_statement", "short_var_declaration", "slice_expression", "slice_type", "struct_type", "true", "type_alias",
    "type_arguments", "type_assertion_expression", "type_case", "type_constraint", "type_conversion_expression",
    "type_declaration", "type_elem", "type_identifier", "type_instantiation_expression", "type_parameter_declaration",
    "type_parameter_list", "type_spec", "type_switch_statement", "unary_expression", "var_declaration", "var_spec",
    "var_spec_list", "variadic_argument", "variadic_parameter_declaration",
};
constexpr std::string_view k_go_chunk_kinds[] = {
    "function_declaration", "method_declaration",
};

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
constexpr std::string_view k_java_chunk_kinds[] = {
    "method_declaration", "class_declaration",
};

constexpr std::string_view k_javascript[] = {
    "break_statement", "comment", "continue_statement", "debugger_statement", "empty_statement", "escape_sequence",
    "export_clause", "export_specifier", "false", "hash_bang_line", "html_character_reference", "html_comment",
    "identifier", "import", "import_clause", "import_specifier", "jsx_namespace_name", "jsx_text", "meta_property",
    "named_imports", "namespace_export", "namespace_import", "null", "number", "optional_chain",
    "private_property_identifier", "property_identifier", "regex", "regex_flags", "regex_pattern",
    "shorthand_property_identifier", "shorthand_property_identifier_pattern", "statement_identifier", "string",
    "string_fragment", "super", "this", "true", "undefined",
};
constexpr std::string_view k_javascript_chunk_kinds[] = {
    "function_declaration", "method_definition", "class_declaration", "arrow_function", "export_statement",
};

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
constexpr std::string_view k_php_chunk_kinds[] = {
    "function_definition", "class_declaration",
};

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
constexpr std::string_view k_python_chunk_kinds[] = {
    "function_definition", "class_definition",
};

constexpr std::string_view k_ruby[] = {
    "block_parameter", "character", "class_variable", "comment", "complex", "constant", "empty_statement", "encoding",
    "escape_sequence", "false", "file", "float", "forward_argument", "forward_parameter", "global_variable",
    "hash_key_symbol", "hash_splat_nil", "hash_splat_parameter", "heredoc_beginning", "heredoc_content", "heredoc_end",
    "identifier", "instance_variable", "integer", "line", "nil", "operator", "rational", "self", "setter",
    "simple_symbol", "splat_parameter", "string_content", "super", "true", "uninterpreted",
    "variable_reference_pattern",
};
constexpr std::string_view k_ruby_chunk_kinds[] = {
    "method", "class",
};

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
constexpr std::string_view k_rust_chunk_kinds[] = {
    "function_item", "impl_item",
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
constexpr std::string_view k_typescript_chunk_kinds[] = {
    "function_declaration", "method_definition", "class_declaration", "arrow_function", "export_statement",
};

constexpr std::string_view k_bash[] = {
    "ansi_c_string", "comment", "extglob_pattern", "file_descriptor", "heredoc_content", "heredoc_end", "heredoc_start",
    "raw_string", "regex", "simple_expansion", "special_variable_name", "string_content", "test_operator",
    "variable_name", "word",
};
constexpr std::string_view k_bash_chunk_kinds[] = {
    "function_definition",
};

constexpr std::string_view k_c[] = {
    "break_statement", "char_literal", "character", "comment", "concatenated_string", "continue_statement",
    "escape_sequence", "false", "field_designator", "field_identifier", "gnu_asm_clobber_list", "gnu_asm_goto_list",
    "gnu_asm_qualifier", "goto_statement", "identifier", "ms_call_modifier", "ms_declspec_modifier",
    "ms_pointer_modifier", "ms_restrict_modifier", "ms_signed_ptr_modifier", "ms_unaligned_ptr_modifier",
    "ms_unsigned_ptr_modifier", "null", "number_literal", "preproc_arg", "preproc_call", "preproc_def",
    "preproc_defined", "preproc_directive", "preproc_function_def", "preproc_params", "primitive_type",
    "seh_leave_statement", "statement_identifier", "storage_class_specifier", "string_content", "string_literal",
    "system_lib_string", "true", "type_identifier", "variadic_parameter",
};
constexpr std::string_view k_c_chunk_kinds[] = {
    "function_definition",
};

constexpr std::string_view k_cpp[] = {
    "access_specifier", "auto", "break_statement", "char_literal", "character", "comment", "concatenated_string",
    "continue_statement", "default_method_clause", "delete_method_clause", "destructor_name", "escape_sequence",
    "false", "field_designator", "field_identifier", "gnu_asm_clobber_list", "gnu_asm_goto_list", "gnu_asm_qualifier",
    "goto_statement", "identifier", "lambda_default_capture", "literal_suffix", "ms_call_modifier",
    "ms_declspec_modifier", "ms_pointer_modifier", "ms_restrict_modifier", "ms_signed_ptr_modifier",
    "ms_unaligned_ptr_modifier", "ms_unsigned_ptr_modifier", "namespace_alias_definition", "namespace_identifier",
    "nested_namespace_specifier", "null", "number_literal", "operator_name", "preproc_arg", "preproc_call",
    "preproc_def", "preproc_defined", "preproc_directive", "preproc_function_def", "preproc_params", "primitive_type",
    "pure_virtual_clause", "raw_string_content", "raw_string_delimiter", "raw_string_literal", "ref_qualifier",
    "seh_leave_statement", "statement_identifier", "storage_class_specifier", "string_content", "string_literal",
    "structured_binding_declarator", "system_lib_string", "this", "true", "type_identifier",
    "type_parameter_declaration", "user_defined_literal", "variadic_declarator", "variadic_type_parameter_declaration",
    "virtual_specifier",
};
constexpr std::string_view k_cpp_chunk_kinds[] = {
    "function_definition", "class_specifier",
};

constexpr std::string_view k_csharp[] = {
    "attribute_target_specifier", "boolean_literal", "break_statement", "calling_convention", "character_literal",
    "character_literal_content", "comment", "constructor_constraint", "continue_statement", "directive_kind",
    "directive_name", "directive_separator", "directive_value", "discard", "empty_statement", "escape_sequence",
    "extern_alias_directive", "identifier", "ignored_directive", "implicit_parameter", "implicit_type",
    "integer_literal", "interpolation_brace", "interpolation_format_clause", "interpolation_quote",
    "interpolation_start", "join_into_clause", "modifier", "null_literal", "parenthesized_variable_designation",
    "predefined_type", "preproc_arg", "preproc_define", "preproc_endregion", "preproc_error", "preproc_line",
    "preproc_nullable", "preproc_pragma", "preproc_region", "preproc_undef", "preproc_warning", "raw_string_content",
    "raw_string_end", "raw_string_literal", "raw_string_start", "real_literal", "shebang_directive", "string_content",
    "string_literal", "string_literal_content", "string_literal_encoding", "tuple_pattern", "var_pattern",
    "verbatim_string_literal",
};
constexpr std::string_view k_csharp_chunk_kinds[] = {
    "method_declaration", "class_declaration",
};

constexpr std::string_view k_dart[] = {
    "additive_expression", "additive_operator", "annotation", "argument", "argument_part", "arguments", "as_operator",
    "assert_statement", "assertion", "assertion_arguments", "assignable_expression", "assignment_expression",
    "assignment_expression_without_cascade", "await_expression", "binary_operator", "bitwise_and_expression",
    "bitwise_operator", "bitwise_or_expression", "bitwise_xor_expression", "block", "break_statement",
    "cascade_section", "cascade_selector", "case_builtin", "catch_clause", "catch_parameters", "class_body",
    "class_definition", "combinator", "comment", "conditional_assignable_selector", "conditional_expression",
    "configurable_uri", "configuration_uri", "configuration_uri_condition", "const_builtin", "const_object_expression",
    "constant_constructor_signature", "constructor_invocation", "constructor_param", "constructor_signature",
    "continue_statement", "decimal_floating_point_literal", "decimal_integer_literal", "declaration", "do_statement",
    "documentation_comment", "dotted_identifier_list", "enum_body", "enum_constant", "enum_declaration",
    "equality_expression", "equality_operator", "escape_sequence", "expression_statement", "extension_body",
    "extension_declaration", "factory_constructor_signature", "false", "field_initializer", "final_builtin",
    "finally_clause", "for_element", "for_loop_parts", "for_statement", "formal_parameter", "formal_parameter_list",
    "function_body", "function_expression", "function_expression_body", "function_signature", "function_type",
    "getter_signature", "hex_integer_literal", "identifier", "identifier_dollar_escaped", "identifier_list",
    "if_element", "if_null_expression", "if_statement", "import_or_export", "import_specification",
    "increment_operator", "index_selector", "inferred_type", "initialized_identifier", "initialized_identifier_list",
    "initialized_variable_definition", "initializer_list_entry", "initializers", "interfaces", "is_operator", "label",
    "lambda_expression", "library_export", "library_import", "library_name", "list_literal",
    "local_function_declaration", "local_variable_declaration", "logical_and_expression", "logical_or_expression",
    "marker_annotation", "method_signature", "minus_operator", "mixin_application", "mixin_application_class",
    "mixin_declaration", "mixins", "multiplicative_expression", "multiplicative_operator", "named_argument",
    "named_parameter_types", "negation_operator", "new_expression", "normal_parameter_type", "null_literal",
    "operator_signature", "optional_formal_parameters", "optional_parameter_types",
    "optional_positional_parameter_types", "pair", "parameter_type_list", "parenthesized_expression", "part_directive",
    "part_of_directive", "postfix_expression", "postfix_operator", "prefix_operator", "qualified",
    "redirecting_factory_constructor_signature", "redirection", "relational_expression", "relational_operator",
    "return_statement", "scoped_identifier", "script_tag", "selector", "set_or_map_literal", "setter_signature",
    "shift_expression", "shift_operator", "spread_element", "static_final_declaration", "static_final_declaration_list",
    "string_literal", "super", "super_formal_parameter", "superclass", "switch_block", "switch_label",
    "switch_statement", "symbol_literal", "template_substitution", "this", "throw_expression",
    "throw_expression_without_cascade", "tilde_operator", "true", "try_statement", "type_alias", "type_arguments",
    "type_bound", "type_cast", "type_cast_expression", "type_identifier", "type_parameter", "type_parameters",
    "type_test", "type_test_expression", "typed_identifier", "unary_expression", "unconditional_assignable_selector",
    "uri", "uri_test", "void_type", "while_statement", "yield_each_statement", "yield_statement",
};
constexpr std::string_view k_dart_chunk_kinds[] = {
    "class_definition",
};

constexpr std::string_view k_elixir[] = {
    "access_call", "after_block", "alias", "anonymous_function", "arguments", "atom", "binary_operator", "bitstring",
    "block", "body", "boolean", "call", "catch_block", "char", "charlist", "comment", "do_block", "dot", "else_block",
    "escape_sequence", "float", "identifier", "integer", "interpolation", "keyword", "keywords", "list", "map",
    "map_content", "nil", "operator_identifier", "pair", "quoted_atom", "quoted_content", "quoted_keyword",
    "rescue_block", "sigil", "sigil_modifiers", "sigil_name", "source", "stab_clause", "string", "struct", "tuple",
    "unary_operator",
};

constexpr std::string_view k_kotlin[] = {
    "block_comment", "character_literal", "class_modifier", "escape_sequence", "float_literal", "function_modifier",
    "identifier", "import", "inheritance_modifier", "label", "line_comment", "member_modifier", "number_literal",
    "package_header", "parameter_modifier", "platform_modifier", "property_modifier", "qualified_identifier",
    "reification_modifier", "shebang", "string_content", "this_expression", "use_site_target", "variance_modifier",
    "visibility_modifier",
};
constexpr std::string_view k_kotlin_chunk_kinds[] = {
    "function_declaration", "class_declaration",
};

constexpr std::string_view k_lua[] = {
    "attribute", "break_statement", "comment", "comment_content", "empty_statement", "escape_sequence", "false",
    "goto_statement", "hash_bang_line", "identifier", "label_statement", "nil", "number", "parameters", "string",
    "string_content", "true", "vararg_expression",
};
constexpr std::string_view k_lua_chunk_kinds[] = {
    "function_declaration",
};

constexpr std::string_view k_scala[] = {
    "access_modifier", "access_qualifier", "arrow_renamed_identifier", "as_renamed_identifier", "block_comment",
    "boolean_literal", "character_literal", "comment", "derives_clause", "escape_sequence", "floating_point_literal",
    "identifier", "identifiers", "infix_modifier", "inline_modifier", "integer_literal", "literal_type", "modifiers",
    "namespace_wildcard", "null_literal", "opaque_modifier", "open_modifier", "operator_identifier",
    "package_identifier", "singleton_type", "stable_identifier", "stable_type_identifier", "string",
    "transparent_modifier", "unit", "using_directive", "using_directive_key", "using_directive_value", "wildcard",
};
constexpr std::string_view k_scala_chunk_kinds[] = {
    "function_definition", "class_definition",
};

constexpr std::string_view k_swift[] = {
    "_expression", "as_operator", "availability_condition", "bang", "bin_literal", "boolean_literal", "catch_keyword",
    "comment", "custom_operator", "default_keyword", "diagnostic", "directive", "else", "fully_open_range",
    "function_modifier", "getter_specifier", "hex_literal", "identifier", "inheritance_modifier", "integer_literal",
    "line_str_text", "member_modifier", "modify_specifier", "multi_line_str_text", "multiline_comment",
    "mutation_modifier", "navigation_suffix", "oct_literal", "ownership_modifier", "parameter_modifier",
    "parameter_modifiers", "precedence_group_attribute", "precedence_group_attributes", "precedence_group_declaration",
    "property_behavior_modifier", "property_modifier", "protocol_property_requirements", "raw_str_continuing_indicator",
    "raw_str_end_part", "raw_str_interpolation_start", "raw_str_part", "real_literal", "regex_literal",
    "self_expression", "setter_specifier", "shebang_line", "simple_identifier", "special_literal", "statement_label",
    "str_escaped_char", "super_expression", "suppressed_constraint", "throw_keyword", "throws", "try_operator",
    "type_identifier", "value_argument_label", "value_binding_pattern", "visibility_modifier", "where_keyword",
    "wildcard_pattern",
};
constexpr std::string_view k_swift_chunk_kinds[] = {
    "function_declaration", "class_declaration",
};

struct Row {
  std::string_view grammar;
  std::span<const std::string_view> kinds;
  std::span<const std::string_view> chunk_kinds;
};

constexpr Row kRows[] = {
    {"go", k_go, k_go_chunk_kinds},
    {"java", k_java, k_java_chunk_kinds},
    {"javascript", k_javascript, k_javascript_chunk_kinds},
    {"php", k_php, k_php_chunk_kinds},
    {"python", k_python, k_python_chunk_kinds},
    {"ruby", k_ruby, k_ruby_chunk_kinds},
    {"rust", k_rust, k_rust_chunk_kinds},
    {"typescript", k_typescript, k_typescript_chunk_kinds},
    {"bash", k_bash, k_bash_chunk_kinds},
    {"c", k_c, k_c_chunk_kinds},
    {"cpp", k_cpp, k_cpp_chunk_kinds},
    {"csharp", k_csharp, k_csharp_chunk_kinds},
    {"dart", k_dart, k_dart_chunk_kinds},
    {"elixir", k_elixir, {}},
    {"kotlin", k_kotlin, k_kotlin_chunk_kinds},
    {"lua", k_lua, k_lua_chunk_kinds},
    {"scala", k_scala, k_scala_chunk_kinds},
    {"swift", k_swift, k_swift_chunk_kinds},
};

}  // namespace

std::span<const std::string_view> for_grammar(std::string_view grammar) {
  for (const Row& row : kRows) {
    if (row.grammar == grammar) return row.kinds;
  }
  return {};
}

std::span<const std::string_view> chunk_kinds_for(std::string_view grammar) {
  for (const Row& row : kRows) {
    if (row.grammar == grammar) return row.chunk_kinds;
  }
  return {};
}

}  // namespace morvex::core::chunkless_kinds
