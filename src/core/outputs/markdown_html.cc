/*
 * Turns Markdown into HTML in one forward pass over the text, appending to a string the caller
 * owns. The block reader takes a line at a time, decides which block it starts or continues, and
 * hands the line's text to the inline renderer, which writes into the same string, so tags and
 * text land in reading order. Tags come from literals here, while document text goes through the
 * escaping helpers. A paragraph is closed before another kind of block opens, and lists stay open
 * across lines until a later line or the end of the text closes them.
 */
#include "core/outputs/markdown_html.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/outputs/report_parts.h"

namespace morvex::core::outputs {
namespace {

// How far an inline opener looks for its closer, so that text full of
// unmatched marks costs linear time.
constexpr std::size_t kCloserReach = 2000;
// Emphasis inside emphasis inside ...: deeper marks are left as text.
constexpr int kMaxInlineDepth = 6;

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as word characters, so an underscore beside a UTF-8 letter is treated
// like one beside an ASCII letter.
bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Width in columns, not bytes: a tab moves on to the next multiple of four, so a space followed by
// a tab gives 1 + 3 = 4.
std::size_t indent_of(std::string_view line) {
  std::size_t width = 0;
  for (const char c : line) {
    if (c == ' ') ++width;
    else if (c == '\t') width += 4 - width % 4;
    else break;
  }
  return width;
}

std::string_view strip_indent(std::string_view line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  return line;
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case already.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// An address a link may point to: http or https, nothing that could end the
// attribute or hide a scheme (escaping covers the quotation mark anyway).
bool safe_target(std::string_view url) {
  if (!starts_with_nocase(url, "https://") && !starts_with_nocase(url, "http://")) return false;
  // The cast matters where char is signed: UTF-8 bytes would be negative there, fall under 0x20
  // and make the address fail.
  return std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>' || c == '`' || c == '\\';
  });
}

// Renders the marks within one piece of text, calling itself for the inside of emphasis and for
// link labels. It keeps nothing between calls but the output string, so one instance serves a
// whole document.
class Inline {
 public:
  explicit Inline(std::string& out) : out_(out) {}

  void render(std::string_view text, int depth = 0) {
    // Text from `run` to `i` is read but not written. A branch that emits something must first
    // flush up to `i` and afterwards set `run` to the new `i`, or text would be lost or written
    // twice.
    std::size_t run = 0;  // start of text not yet written
    std::size_t i = 0;
    const auto flush = [&](std::size_t to) {
      append_html_text(out_, text.substr(run, to - run));
    };
    while (i < text.size()) {
      const char c = text[i];
      // The backslash is dropped only before a character that could be a mark. In "C:\dir" it
      // stays, since "d" is not one.
      if (c == '\\' && i + 1 < text.size() && is_escapable(text[i + 1])) {
        flush(i);
        append_html_text(out_, text.substr(i + 1, 1));
        i += 2;
        run = i;
        continue;
      }
      if (c == '`') {
        std::size_t ticks = 1;
        while (i + ticks < text.size() && text[i + ticks] == '`') ++ticks;
        // A span closes only at a run of the same length, so "``a`b``" passes the single tick and
        // gives the code "a`b".
        const std::size_t close = find_run(text, i + ticks, '`', ticks);
        if (close != std::string_view::npos) {
          flush(i);
          out_.append("<code>");
          append_html_text(out_, trim_one_space(text.substr(i + ticks, close - i - ticks)));
          out_.append("</code>");
          i = close + ticks;
          run = i;
          continue;
        }
        // Without a closer the whole run is stepped over and stays pending as plain text.
        // Advancing by one instead would retry the same ticks as a shorter opener.
        i += ticks;
        continue;
      }
      if ((c == '*' || c == '_') && depth < kMaxInlineDepth) {
        const std::size_t marks = i + 1 < text.size() && text[i + 1] == c ? 2 : 1;
        // A mark before a space opens nothing, so "2 * 3" keeps its star. An underscore after a
        // word character opens nothing either, which leaves snake_case whole.
        const bool opens = i + marks < text.size() && !is_space(text[i + marks]) &&
                           (c == '*' || i == 0 || !is_word(text[i - 1]));
        if (opens) {
          const std::size_t close = find_closer(text, i + marks, c, marks);
          if (close != std::string_view::npos) {
            flush(i);
            out_.append(marks == 2 ? "<strong>" : "<em>");
            // The inside is rendered as a text of its own, with its own pending run. At depth 6
            // the marks are no longer looked at, which bounds the recursion.
            render(text.substr(i + marks, close - i - marks), depth + 1);
            out_.append(marks == 2 ? "</strong>" : "</em>");
            i = close + marks;
            run = i;
            continue;
          }
        }
        i += marks;
        continue;
      }
      if (c == '[' && depth < kMaxInlineDepth) {
        std::size_t label_end = 0, url_start = 0, url_end = 0;
        if (link_at(text, i, label_end, url_start, url_end)) {
          flush(i);
          const std::string_view label = text.substr(i + 1, label_end - i - 1);
          std::string_view url = trim(text.substr(url_start, url_end - url_start));
          // A title after the address ("url "title"") is dropped.
          if (const std::size_t space = url.find(' '); space != std::string_view::npos) url = url.substr(0, space);
          // Angle brackets around an address are taken off before the check, which would refuse
          // them.
          if (url.size() >= 2 && url.front() == '<' && url.back() == '>') url = url.substr(1, url.size() - 2);
          if (safe_target(url)) {
            out_.append("<a href=\"");
            append_html_escaped(out_, url);
            out_.append("\" rel=\"noopener noreferrer nofollow\" target=\"_blank\">");
            render(label, depth + 1);
            out_.append("</a>");
          } else {
            // A refused address is dropped and the label stays: "[x](javascript:alert(1))" comes
            // out as "x".
            render(label, depth + 1);
          }
          i = url_end + 1;
          run = i;
          continue;
        }
      }
      ++i;
    }
    // Writes what is left after the last mark, or the whole text when it held none.
    flush(text.size());
  }

 private:
  static bool is_escapable(char c) {
    return std::string_view("\\`*_{}[]()#+-.!|~<>").find(c) != std::string_view::npos;
  }

  static std::string_view trim_one_space(std::string_view s) {
    // Lets a span begin or end with a backtick: "`` `a` ``" gives "`a`". Just one space goes from
    // each side, and only when both sides have one; a lone space is kept.
    if (s.size() >= 2 && s.front() == ' ' && s.back() == ' ') return s.substr(1, s.size() - 2);
    return s;
  }

  // The next run of exactly `count` `mark`s from `from`, or npos.
  static std::size_t find_run(std::string_view text, std::size_t from, char mark, std::size_t count) {
    const std::size_t limit = std::min(text.size(), from + kCloserReach);
    for (std::size_t i = from; i < limit; ++i) {
      if (text[i] != mark) continue;
      std::size_t n = 1;
      while (i + n < text.size() && text[i + n] == mark) ++n;
      if (n == count) return i;
      // Jumps to the end of a run of the wrong length; otherwise the tail of three ticks would
      // pass for a run of two.
      i += n - 1;
    }
    return std::string_view::npos;
  }

  // The closing mark of emphasis opened before `from`: `marks` of `mark` not
  // after a space, and for "_" not before a letter.
  static std::size_t find_closer(std::string_view text, std::size_t from, char mark, std::size_t marks) {
    const std::size_t limit = std::min(text.size(), from + kCloserReach);
    // Starting one past `from` keeps emphasis from being empty and makes the look back at text[i -
    // 1] valid.
    for (std::size_t i = from + 1; i + marks <= limit; ++i) {
      if (text[i] == '`') {
        // Marks inside a code span close nothing.
        std::size_t ticks = 1;
        while (i + ticks < text.size() && text[i + ticks] == '`') ++ticks;
        const std::size_t close = find_run(text, i + ticks, '`', ticks);
        if (close != std::string_view::npos) i = close + ticks - 1;
        continue;
      }
      if (text[i] != mark || is_space(text[i - 1])) continue;
      if (text.compare(i, marks, std::string(marks, mark)) != 0) continue;
      const std::size_t after = i + marks;
      // For a single mark, a doubled one is passed over as a pair: "*a**b**c*" closes at its last
      // star, not at the second.
      if (marks == 1 && after < text.size() && text[after] == mark) {
        ++i;  // a strong mark inside emphasis
        continue;
      }
      // In "_a_b_" the middle underscore stands before a letter, so the closer is the last one.
      if (mark == '_' && after < text.size() && is_word(text[after])) continue;
      return i;
    }
    return std::string_view::npos;
  }

  // "[label](url)" at `at`, brackets balanced within the label.
  static bool link_at(std::string_view text, std::size_t at, std::size_t& label_end, std::size_t& url_start,
                      std::size_t& url_end) {
    int depth = 0;
    const std::size_t limit = std::min(text.size(), at + kCloserReach);
    std::size_t i = at;
    for (; i < limit; ++i) {
      // An escaped bracket does not count, so "[a\]b](url)" has the label "a\]b".
      if (text[i] == '\\') {
        ++i;
        continue;
      }
      if (text[i] == '[') ++depth;
      if (text[i] == ']' && --depth == 0) break;
    }
    // `i` reaches the limit when the brackets never balance, and may pass it after a final
    // backslash. The parenthesis must follow the label directly.
    if (i >= limit || i + 1 >= text.size() || text[i + 1] != '(') return false;
    // These two are set before the address is known to end, so the three positions mean something
    // only when the result is true.
    label_end = i;
    url_start = i + 2;
    // The address ends at the parenthesis that balances the opening one.
    int parens = 1;
    const std::size_t reach = std::min(text.size(), url_start + kCloserReach);
    for (std::size_t j = url_start; j < reach; ++j) {
      if (text[j] == '(') ++parens;
      if (text[j] == ')' && --parens == 0) {
        url_end = j;
        return true;
      }
    }
    return false;
  }

  std::string& out_;
};

// One open list: the column its items' marks stand at, and the kind, which picks the closing tag.
struct ListLevel {
  std::size_t indent;
  bool ordered;
};

// A list item's mark at the start of `line` (after its indent): "-", "*",
// "+" or digits with "." or ")", then a space. Gives the text after it.
bool list_item(std::string_view line, bool& ordered, std::string_view& rest) {
  const std::string_view s = strip_indent(line);
  // The space after the mark is what tells an item from emphasis: "**bold**" has a second star
  // there and is no item.
  if (s.size() >= 2 && (s[0] == '-' || s[0] == '*' || s[0] == '+') && is_space(s[1])) {
    ordered = false;
    rest = s.substr(2);
    return true;
  }
  std::size_t digits = 0;
  while (digits < s.size() && digits < 9 && is_digit(s[digits])) ++digits;
  // Both "1." and "1)" count. The number is not passed on, so an ordered list is numbered by the
  // browser from 1.
  if (digits > 0 && digits + 1 < s.size() && (s[digits] == '.' || s[digits] == ')') && is_space(s[digits + 1])) {
    ordered = true;
    rest = s.substr(digits + 2);
    return true;
  }
  return false;
}

// Returns 0 for no heading and leaves `rest` alone then. "#tag" is none for want of a space, "##"
// by itself is one with empty text, and "## Notes ##" gives level 2 and "Notes".
int heading_level(std::string_view s, std::string_view& rest) {
  std::size_t hashes = 0;
  while (hashes < s.size() && s[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return 0;
  if (hashes < s.size() && !is_space(s[hashes])) return 0;
  rest = trim(s.substr(hashes));
  while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
  rest = trim(rest);
  return static_cast<int>(hashes);
}

// Spaces between the marks are ignored but the marks may not mix: "_ _ _" counts three and is a
// rule, "--*" is not.
bool is_rule(std::string_view s) {
  std::size_t marks = 0;
  char mark = 0;
  for (const char c : s) {
    if (is_space(c)) continue;
    if (c != '-' && c != '*' && c != '_') return false;
    if (mark != 0 && c != mark) return false;
    mark = c;
    ++marks;
  }
  return marks >= 3;
}

// A code fence: three or more "`" or "~". Gives its mark, length and info.
bool fence(std::string_view s, char& mark, std::size_t& length, std::string_view& info) {
  if (s.size() < 3 || (s[0] != '`' && s[0] != '~')) return false;
  mark = s[0];
  length = 0;
  while (length < s.size() && s[length] == mark) ++length;
  if (length < 3) return false;
  info = trim(s.substr(length));
  // A backtick in the info means inline code that opens and closes on one line, as in "```a``` b",
  // so the line is left to the paragraph.
  return mark == '~' || info.find('`') == std::string_view::npos;
}

// The language's name of a fence's info string: its first word, only of
// letters, digits and "+#._-".
std::string_view fence_language(std::string_view info) {
  std::size_t n = 0;
  while (n < info.size() && n < 32) {
    const char c = info[n];
    // is_word lets UTF-8 bytes through, so they are shut out here. The name ends at the first
    // other character: "python title=x" gives "python", and a leading quote gives an empty name.
    if (!(is_word(c) && static_cast<unsigned char>(c) < 0x80) && std::string_view("+#._-").find(c) == std::string_view::npos) break;
    ++n;
  }
  return info.substr(0, n);
}

// "| a \| b | c |" gives the cells "a \| b" and "c". The backslash stays in the cell and is
// dropped when the inline renderer reads the escape. An empty row still gives one empty cell.
std::vector<std::string_view> table_cells(std::string_view row) {
  row = trim(row);
  if (!row.empty() && row.front() == '|') row.remove_prefix(1);
  if (!row.empty() && row.back() == '|' && (row.size() < 2 || row[row.size() - 2] != '\\')) row.remove_suffix(1);
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the last cell, which has no bar after
  // it, is pushed too.
  for (std::size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] == '\\') {
      ++i;
      continue;
    }
    if (i == row.size() || row[i] == '|') {
      cells.push_back(trim(row.substr(start, i - start)));
      start = i + 1;
    }
  }
  return cells;
}

// Colons are accepted but set no alignment, and the columns are not counted against the header's.
bool is_table_separator(std::string_view line) {
  const std::string_view s = trim(line);
  if (s.empty() || s.find('-') == std::string_view::npos) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '|' || c == '-' || c == ':' || is_space(c); });
}

// Reads the lines once and keeps what is open in `paragraph_` and `lists_`. A paragraph and a list
// are never open together: an item ends the paragraph first, and a paragraph starts only once the
// lists are closed. The text is a view and must outlive the object.
class Blocks {
 public:
  Blocks(std::string& out, std::string_view text) : out_(out), inline_(out), text_(text) {}

  void render() {
    std::string_view line;
    while (next(line)) {
      const std::string_view s = strip_indent(line);
      if (trim(s).empty()) {
        end_paragraph();
        blank_ = true;
        continue;
      }
      char mark = 0;
      std::size_t length = 0;
      std::string_view info;
      // A fence may be indented less than four columns beyond the item's text: up to 3 outside a
      // list, up to 7 under an item whose mark is at column 2.
      if (indent_of(line) < 4 + list_indent() && fence(s, mark, length, info)) {
        end_paragraph();
        code_block(mark, length, info);
        continue;
      }
      bool ordered = false;
      std::string_view rest;
      // A blank line before an item does not end its list, since only the branches below look at
      // `blank_`; "- a", a blank line and "- b" make one list.
      if (list_item(line, ordered, rest)) {
        end_paragraph();
        open_item(indent_of(line), ordered);
        inline_.render(trim(rest));
        blank_ = false;
        continue;
      }
      // An indented line under a list item continues it.
      if (!lists_.empty() && !blank_ && indent_of(line) > 0 && !paragraph_) {
        out_.push_back('\n');
        inline_.render(trim(s));
        continue;
      }
      // A line gets here from within a list only when it is unindented or follows a blank line,
      // and both close the lists, so the blocks below stand outside any item.
      if (!lists_.empty() && (indent_of(line) <= lists_.front().indent || blank_)) close_lists(0);
      blank_ = false;
      std::string_view heading;
      if (const int level = heading_level(s, heading); level > 0) {
        end_paragraph();
        // Levels 1 to 4 become 3 to 6, and levels 5 and 6 are held at 6, the last heading HTML
        // has.
        const char digit = static_cast<char>('0' + std::min(level + 2, 6));
        out_.append("<h").push_back(digit);
        out_.push_back('>');
        inline_.render(heading);
        out_.append("</h").push_back(digit);
        out_.append(">\n");
        continue;
      }
      if (is_rule(s)) {
        end_paragraph();
        out_.append("<hr>\n");
        continue;
      }
      if (s.front() == '>') {
        end_paragraph();
        block_quote(s);
        continue;
      }
      // A bar alone does not make a table: the next line must be a separator, otherwise the line
      // is ordinary paragraph text.
      if (s.front() == '|' && !paragraph_ && peek_is_table_separator()) {
        table(s);
        continue;
      }
      if (paragraph_) {
        out_.push_back('\n');
      } else {
        out_.append("<p>");
        paragraph_ = true;
      }
      inline_.render(trim(s));
    }
    end_paragraph();
    close_lists(0);
  }

 private:
  // Gives the next line without its line feed and a carriage return before it, and moves past it.
  // A final line feed yields no extra empty line.
  bool next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    const std::size_t feed = text_.find('\n', at_);
    const std::size_t end = feed == std::string_view::npos ? text_.size() : feed;
    line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at_ = feed == std::string_view::npos ? text_.size() : feed + 1;
    return true;
  }

  // Looks at the next line without moving `at_`, so that a line that is no separator is still read
  // as a block of its own.
  bool peek_is_table_separator() const {
    if (at_ >= text_.size()) return false;
    const std::size_t feed = text_.find('\n', at_);
    return is_table_separator(text_.substr(at_, (feed == std::string_view::npos ? text_.size() : feed) - at_));
  }

  // The column where an item's text starts, taking its mark and space as two columns wide.
  std::size_t list_indent() const { return lists_.empty() ? 0 : lists_.back().indent + 2; }

  void end_paragraph() {
    if (!paragraph_) return;
    out_.append("</p>\n");
    paragraph_ = false;
  }

  // Indents in `lists_` strictly grow from front to back. After items at columns 0 and 4, one at
  // column 2 closes the inner list and, being deeper than 0, opens a new one inside the first
  // item.
  void open_item(std::size_t indent, bool ordered) {
    while (!lists_.empty() && indent < lists_.back().indent) close_list();
    // The other kind at the same column closes the list, and the test below then opens a new one.
    if (!lists_.empty() && indent == lists_.back().indent && ordered != lists_.back().ordered) close_list();
    if (lists_.empty() || indent > lists_.back().indent) {
      // Deeper than the open item: a list inside it.
      lists_.push_back({indent, ordered});
      out_.append(ordered ? "<ol>\n<li>" : "<ul>\n<li>");
      return;
    }
    out_.append("</li>\n<li>");
  }

  void close_list() {
    // The last item is closed with its list, because an item is left open in case a nested list
    // follows. There must be an open list.
    out_.append(lists_.back().ordered ? "</li>\n</ol>\n" : "</li>\n</ul>\n");
    lists_.pop_back();
  }

  void close_lists(std::size_t keep) {
    while (lists_.size() > keep) close_list();
  }

  // Called after the opening fence is read. A block with no closing fence runs to the end of the
  // text.
  void code_block(char mark, std::size_t length, std::string_view info) {
    close_lists(0);
    const std::string_view language = fence_language(info);
    out_.append("<figure>");
    if (!language.empty()) {
      out_.append("<figcaption>");
      append_html_text(out_, language);
      out_.append("</figcaption>");
    }
    out_.append("<pre><code>");
    std::string_view line;
    bool first = true;
    while (next(line)) {
      const std::string_view s = strip_indent(line);
      char close_mark = 0;
      std::size_t close_length = 0;
      std::string_view close_info;
      // The closing fence needs the same mark, at least the opening length and no info, so a block
      // opened with four backticks can show a line of three.
      if (fence(s, close_mark, close_length, close_info) && close_mark == mark && close_length >= length &&
          close_info.empty()) {
        break;
      }
      // The line feed goes before each line but the first, so the code does not end in an empty
      // line. The line is written with its indent.
      if (!first) out_.push_back('\n');
      first = false;
      append_html_text(out_, line);
    }
    out_.append("</code></pre></figure>\n");
  }

  // `s` must start with ">". Only inline marks are read inside, so a second ">" shows as text, and
  // the first line without ">" ends the quote.
  void block_quote(std::string_view s) {
    out_.append("<blockquote><p>");
    bool first = true;
    for (;;) {
      s.remove_prefix(1);
      if (!first) out_.push_back('\n');
      first = false;
      inline_.render(trim(s));
      if (at_ >= text_.size()) break;
      const std::size_t feed = text_.find('\n', at_);
      const std::string_view peek = strip_indent(text_.substr(at_, (feed == std::string_view::npos ? text_.size() : feed) - at_));
      if (peek.empty() || peek.front() != '>') break;
      std::string_view line;
      next(line);
      s = strip_indent(line);
    }
    out_.append("</p></blockquote>\n");
  }

  void table(std::string_view header) {
    std::string_view separator;
    // The caller has already checked this line as the separator; it is read only to step over it.
    next(separator);
    out_.append("<table><thead><tr>");
    for (const std::string_view cell : table_cells(header)) {
      out_.append("<th>");
      inline_.render(cell);
      out_.append("</th>");
    }
    out_.append("</tr></thead><tbody>\n");
    while (at_ < text_.size()) {
      const std::size_t feed = text_.find('\n', at_);
      const std::string_view peek = trim(text_.substr(at_, (feed == std::string_view::npos ? text_.size() : feed) - at_));
      if (peek.empty() || peek.front() != '|') break;
      std::string_view row;
      next(row);
      out_.append("<tr>");
      for (const std::string_view cell : table_cells(row)) {
        out_.append("<td>");
        inline_.render(cell);
        out_.append("</td>");
      }
      out_.append("</tr>\n");
    }
    out_.append("</tbody></table>\n");
  }

  std::string& out_;
  // Shares the output string with this class, so what it writes falls between the tags written
  // here.
  Inline inline_;
  std::string_view text_;
  std::size_t at_ = 0;
  bool paragraph_ = false;
  // True when the last line handled was blank, which makes an indented line stop continuing a list
  // item.
  bool blank_ = false;
  std::vector<ListLevel> lists_;
};

}  // namespace

void append_markdown_html(std::string& out, std::string_view markdown) { Blocks(out, markdown).render(); }

}  // namespace morvex::core::outputs
