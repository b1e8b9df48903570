// An analysis's Markdown as HTML for the review page: ATX headings, paragraphs,
// lists (nested by indentation), block quotes, rules, pipe tables and fenced
// code blocks with their language's name; inline code, strong and emphasis,
// and links. The text comes from a model and a results file, so it is hostile:
// every character of it is escaped, no tag or attribute of it is ever passed
// through, and a link keeps its target only when that is an http or https
// address (any other becomes plain text).
#pragma once

#include <string>
#include <string_view>

namespace morvex::core::outputs {

// Appends the HTML of `markdown` to `out`. Headings come out two levels down
// (# as <h3>, ## as <h4>, the rest as <h5> and <h6>) since the page owns the top ones.
void append_markdown_html(std::string& out, std::string_view markdown);

}  // namespace morvex::core::outputs
