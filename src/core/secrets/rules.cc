#include "core/secrets/rules.h"

#include <cstring>
#include <string>

#include "core/secrets/text_checks.h"

namespace morvex::core::secrets {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool at(std::string_view text, std::size_t pos, std::string_view what) {
  return pos <= text.size() && text.substr(pos, what.size()) == what;
}

// ---------------------------------------------------------------------------
// Prefixed tokens: the trigger is the token's own first bytes, the body a run of
// the rule's classes with a length in the rule's bounds, standing alone as a
// word. That shape is a finding unless the body is filler: a real random body
// may well lack a digit or hold a word such as "fake".

std::optional<Span> prefixed_token(const Candidate& c) {
  const Rule& rule = *c.rule;
  if (!starts_word(c.text, c.at)) return std::nullopt;
  const std::size_t body = c.at + c.trigger.size();
  const std::size_t n = run_length(c.text, body, rule.body_classes, rule.max_body + std::size_t{1});
  if (n < rule.min_body || n > rule.max_body) return std::nullopt;
  if (body + n < c.text.size() && is_alnum(static_cast<unsigned char>(c.text[body + n]))) return std::nullopt;
  if (is_filler(c.text.substr(body, n))) return std::nullopt;
  return Span{c.at, body + n};
}

// A value after a key such as "AccountKey=": only the value is secret. Base64
// padding may close it.
std::optional<Span> keyed_value(const Candidate& c) {
  const Rule& rule = *c.rule;
  const std::size_t body = c.at + c.trigger.size();
  std::size_t n = run_length(c.text, body, rule.body_classes, rule.max_body + std::size_t{1});
  if (n < rule.min_body || n > rule.max_body) return std::nullopt;
  if (is_filler(c.text.substr(body, n))) return std::nullopt;
  while (n < rule.max_body + std::size_t{2} && body + n < c.text.size() && c.text[body + n] == '=') ++n;
  return Span{body, body + n};
}

// Chat tokens: numeric team and user parts joined by dashes before the random part.
std::optional<Span> chat_token(const Candidate& c) {
  if (!starts_word(c.text, c.at)) return std::nullopt;
  const std::size_t body = c.at + c.trigger.size();
  const std::size_t n = run_length(c.text, body, kAlnum | kBase64Url, 256);
  if (n < c.rule->min_body || n > c.rule->max_body) return std::nullopt;
  const std::string_view token = c.text.substr(body, n);
  std::size_t digits = 0, dashes = 0;
  for (char ch : token) {
    digits += is_digit(ch);
    dashes += ch == '-';
  }
  if (digits < 8 || dashes < 2 || is_filler(token)) return std::nullopt;
  return Span{c.at, body + n};
}

// The path of a webhook address after its fixed part: ids and the secret part.
std::optional<Span> webhook_path(const Candidate& c) {
  const std::size_t body = c.at + c.trigger.size();
  std::size_t end = body;
  std::size_t slashes = 0;
  while (end < c.text.size() && end - body < 400) {
    const char ch = c.text[end];
    if (!(is_alnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '-' || ch == '_' || ch == '@')) break;
    slashes += ch == '/';
    ++end;
  }
  while (end > body && c.text[end - 1] == '/') --end, --slashes;
  const std::string_view path = c.text.substr(body, end - body);
  if (path.size() < c.rule->min_body || slashes < 1 || !looks_random(path, 3.0)) return std::nullopt;
  return Span{body, end};
}

// A chat bot token: 8 to 10 digits, a colon, and 35 bytes starting with "AA".
// The trigger is the id's last digit with ":AA".
std::optional<Span> bot_token(const Candidate& c) {
  std::size_t start = c.at;
  while (start > 0 && c.at - start < 9 && is_digit(c.text[start - 1])) --start;
  const std::size_t digits = c.at - start + 1;
  if (digits < 8 || digits > 10 || !starts_word(c.text, start)) return std::nullopt;
  const std::size_t body = c.at + 2;  // at "AA"
  const std::size_t n = run_length(c.text, body, kBase64Url, 36);
  if (n != 35 || is_filler(c.text.substr(body, n))) return std::nullopt;
  return Span{start, body + n};
}

// ---------------------------------------------------------------------------
// Private key blocks: a BEGIN line naming a private key, a body of base64 (in
// a file, or in a string literal with \n escapes and quotes between the lines),
// and the END line. A block without its END line still counts up to the last
// base64 byte; a block whose body is "..." or a variable is an example.

// Where the line holding `i` ends (at its line feed, or at the "\\n" escape of
// a key held in a string literal), when that line, which starts after `from`,
// is an armour header "Name: value"; npos otherwise.
std::size_t armour_header_end(std::string_view text, std::size_t from, std::size_t i) {
  const auto breaks_line = [&](std::size_t k) { return text[k] == '\n' || (text[k] == 'n' && text[k - 1] == '\\'); };
  std::size_t line = i;
  while (line > from && !breaks_line(line - 1)) --line;
  // A literal's line opens with its quote, a concatenation or an indent.
  while (line < i && std::strchr(" \t\"'`+", text[line]) != nullptr) ++line;
  std::size_t k = line;
  while (k < i && (is_alnum(static_cast<unsigned char>(text[k])) || text[k] == '-')) ++k;
  if (k == line || k + 1 >= text.size() || text[k] != ':' || text[k + 1] != ' ') return npos;
  if (!is_upper(text[line]) || k - line > 32) return npos;
  std::size_t end = i;
  while (end < text.size() && end - i < 1024 && text[end] != '\n' && !(text[end] == '\\' && end + 1 < text.size() && text[end + 1] == 'n')) {
    ++end;
  }
  return end;
}

std::optional<Span> private_key_block(const Candidate& c) {
  const std::string_view text = c.text;
  std::size_t pos = c.at + c.trigger.size();
  // "-----BEGIN " [words] "PRIVATE KEY" [" BLOCK"] "-----"
  const std::size_t line_end = std::min(text.size(), pos + 48);
  std::size_t key = npos;
  for (std::size_t i = pos; i + 11 <= line_end; ++i) {
    if (text.compare(i, 11, "PRIVATE KEY") == 0) {
      key = i;
      break;
    }
    if (!(is_upper(text[i]) || is_digit(text[i]) || text[i] == ' ')) return std::nullopt;
  }
  if (key == npos) return std::nullopt;
  pos = key + 11;
  if (at(text, pos, " BLOCK")) pos += 6;
  if (!at(text, pos, "-----")) return std::nullopt;
  pos += 5;

  std::size_t base64 = 0;
  std::size_t end = pos;
  const std::size_t limit = std::min(text.size(), pos + (std::size_t{1} << 16));
  for (std::size_t i = pos; i < limit; ++i) {
    const char ch = text[i];
    if (ch == '-' && at(text, i, "-----END ")) {
      const std::size_t close = text.find("-----", i + 9);
      end = (close != npos && close - i < 64) ? close + 5 : i + 9;
      break;
    }
    if (has_class(static_cast<unsigned char>(ch), kBase64) || ch == '=') {
      ++base64;
      end = i + 1;
      continue;
    }
    // Line breaks, header lines ("Proc-Type: 4,ENCRYPTED") and the quotes and
    // escapes of a key held in a string literal.
    if (std::strchr(" \t\r\n\"'`\\,;:-", ch) != nullptr && ch != '\0') continue;
    // An armour header of any text ("Version: GnuPG v1.4.11 (GNU/Linux)",
    // "Comment: https://...") is passed over to the end of its line.
    const std::size_t next = armour_header_end(text, pos, i);
    if (next == npos) break;
    i = next - 1;
  }
  if (base64 < 64) return std::nullopt;
  return Span{c.at, end};
}

// ---------------------------------------------------------------------------
// Web tokens: three base64url parts joined by dots, the first two JSON objects
// ("eyJ" is the encoding of '{"'), the header naming an algorithm. The trigger
// is the dot before the payload.

std::string decode_base64url(std::string_view in) {
  auto value = [](char ch) -> int {
    if (is_upper(ch)) return ch - 'A';
    if (is_lower(ch)) return ch - 'a' + 26;
    if (is_digit(ch)) return ch - '0' + 52;
    if (ch == '-' || ch == '+') return 62;
    if (ch == '_' || ch == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char ch : in) {
    const int v = value(ch);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::optional<Span> json_web_token(const Candidate& c) {
  const std::string_view text = c.text;
  std::size_t header = c.at;
  while (header > 0 && c.at - header < 1024 && has_class(static_cast<unsigned char>(text[header - 1]), kBase64Url)) {
    --header;
  }
  if (c.at - header < 10 || !at(text, header, "eyJ")) return std::nullopt;
  if (header > 0 && has_class(static_cast<unsigned char>(text[header - 1]), kBase64Url)) return std::nullopt;
  const std::size_t payload = c.at + 1;
  const std::size_t payload_size = run_length(text, payload, kBase64Url, 16384);
  const std::size_t dot = payload + payload_size;
  if (payload_size < 10 || dot >= text.size() || text[dot] != '.') return std::nullopt;
  const std::size_t signature_size = run_length(text, dot + 1, kBase64Url, 2048);
  if (signature_size < 20) return std::nullopt;
  const std::string decoded = decode_base64url(text.substr(header, std::min<std::size_t>(c.at - header, 96)));
  if (decoded.find("\"alg\"") == std::string::npos) return std::nullopt;
  return Span{header, dot + 1 + signature_size};
}

// ---------------------------------------------------------------------------
// Connection strings with an inline password: scheme://user:password@host.
// Only the password is secret; user and host stay readable.

std::optional<Span> connection_password(const Candidate& c) {
  const std::string_view text = c.text;
  if (!starts_word(text, c.at)) return std::nullopt;
  const std::size_t user = c.at + c.trigger.size();
  std::size_t colon = npos;
  std::size_t i = user;
  for (; i < text.size() && i - user < 256; ++i) {
    const char ch = text[i];
    if (ch == '@') break;
    if (std::strchr("/?#\"'`<>\\ \t\r\n[]{}()", ch) != nullptr || ch == '\0') return std::nullopt;
    if (ch == ':' && colon == npos) colon = i;
  }
  if (i >= text.size() || text[i] != '@' || colon == npos) return std::nullopt;
  const std::size_t host = i + 1;
  std::size_t host_size = 0;
  while (host + host_size < text.size() && host_size < 256 &&
         (is_alnum(static_cast<unsigned char>(text[host + host_size])) || text[host + host_size] == '.' ||
          text[host + host_size] == '-')) {
    ++host_size;
  }
  // Hosts of documentation and tests: example.com, dummy.faketld, test.invalid.
  if (host_size == 0 || is_placeholder(text.substr(host, host_size))) return std::nullopt;
  const std::string_view name = text.substr(user, colon - user);
  const std::string_view password = text.substr(colon + 1, i - colon - 1);
  if (password.size() < 6 || equals_ignore_case(name, password)) return std::nullopt;
  // Compared as letters and digits alone, so that escapes and stray signs do
  // not hide a placeholder: "pa%2Fssword", "passwo^rd", "My%20Pass".
  std::string plain;
  for (std::size_t k = 0; k < password.size(); ++k) {
    if (password[k] == '%' && k + 2 < password.size()) {
      k += 2;
    } else if (is_alnum(static_cast<unsigned char>(password[k]))) {
      plain.push_back(password[k]);
    }
  }
  if (is_placeholder(password) || is_placeholder(plain) || contains_ignore_case(plain, "pass") ||
      contains_ignore_case(plain, "sword") || contains_ignore_case(plain, "secret")) {
    return std::nullopt;
  }
  if (shannon_entropy(password) < 2.0) return std::nullopt;
  return Span{colon + 1, i};
}

// ---------------------------------------------------------------------------
// Keyword rules: a name holding a keyword (password, secret, token, api_key),
// an assignment and a literal. Code forms: name = "v", name: "v", name := "v",
// "name": "v", 'name' => 'v', define('NAME', 'v'), name: Type = "v"; and inside
// a string, a key=value list: "user=app;password=v;".

bool is_name_char(char ch) {
  return is_alnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.';
}

// A name ending in one of these holds something about the secret, not the secret.
bool names_a_property(std::string_view tail) {
  static constexpr std::string_view kProperties[] = {
      "type",   "name",   "url",   "uri",   "path",   "file",  "len",    "size",    "count",  "field",
      "header", "label",  "prompt", "pattern", "regex", "format", "policy", "env",   "var",    "endpoint",
      "expir",  "ttl",    "min",   "max",   "hint",   "input", "mode",   "param",   "prefix", "hash",
      "error",  "message", "msg",  "text",  "id",     "key_id", "index", "kind",    "reset",  "timeout",
      "char",   "confirm", "valid", "strength", "placeholder", "class", "style", "selector", "column",
  };
  for (std::string_view p : kProperties) {
    if (contains_ignore_case(tail, p)) return true;
  }
  return false;
}

struct Assigned {
  Span value;
  bool quoted = false;
};

std::optional<Assigned> assigned_value(const Candidate& c) {
  const std::string_view text = c.text;
  const std::size_t n = text.size();
  std::size_t name_begin = c.at;
  while (name_begin > 0 && c.at - name_begin < 40 && is_name_char(text[name_begin - 1])) --name_begin;
  const std::size_t tail = c.at + c.trigger.size();
  std::size_t i = tail;
  while (i < n && is_name_char(text[i])) {
    if (i - tail >= 24) return std::nullopt;
    ++i;
  }
  if (names_a_property(text.substr(tail, i - tail))) return std::nullopt;

  bool quoted_name = false;
  if (i < n && is_quote(text[i])) quoted_name = true, ++i;
  if (i < n && text[i] == ']') ++i;
  while (i < n && is_space(text[i])) ++i;
  if (i >= n) return std::nullopt;

  // The assignment.
  bool equals = false;
  if (at(text, i, "=>") || at(text, i, ":=") || at(text, i, "?=")) {
    i += 2;
  } else if (at(text, i, "||=") || at(text, i, "?" "?=")) {
    i += 3;
  } else if (text[i] == '=' && !at(text, i, "==") && !at(text, i, "=~")) {
    i += 1;
    equals = true;
  } else if (text[i] == ':' && !at(text, i, "::")) {
    i += 1;
    while (i < n && is_space(text[i])) ++i;
    // A type annotation before the value: name: string = "v".
    if (i < n && (is_alnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
      const std::size_t type = i;
      while (i < n && i - type < 48 && text[i] != '=' && text[i] != '\n' && !is_quote(text[i]) && text[i] != ';') ++i;
      if (i >= n || text[i] != '=' || at(text, i, "==") || at(text, i, "=>")) return std::nullopt;
      ++i;
    }
  } else if (text[i] == ',' && quoted_name) {
    i += 1;
  } else {
    return std::nullopt;
  }
  while (i < n && is_space(text[i])) ++i;
  if (i >= n) return std::nullopt;

  // The literal, with a one-letter string prefix (b"", r'', f"", @"").
  if (i + 1 < n && std::strchr("bBrRuUfF@", text[i]) != nullptr && is_quote(text[i + 1])) ++i;
  if (is_quote(text[i])) {
    const char quote = text[i];
    const std::size_t begin = i + 1;
    for (std::size_t j = begin; j < n && j - begin <= 512; ++j) {
      if (text[j] == '\\') {
        ++j;
      } else if (text[j] == quote) {
        return Assigned{Span{begin, j}, true};
      } else if (text[j] == '\n') {
        break;
      }
    }
    return std::nullopt;
  }
  // Unquoted: only inside a string's key=value list, so that code such as
  // password = readPassword() is never a value.
  if (!equals || name_begin == 0 || std::strchr("\"'`;&?", text[name_begin - 1]) == nullptr) return std::nullopt;
  const std::size_t begin = i;
  while (i < n && i - begin <= 256 && std::strchr(" \t\r\n\"'`;&,()<>{}[]", text[i]) == nullptr) ++i;
  if (i < n && std::strchr("\"'`;&\r\n", text[i]) == nullptr) return std::nullopt;
  return Assigned{Span{begin, i}, false};
}

bool is_uuid(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? v[i] != '-' : !has_class(static_cast<unsigned char>(v[i]), kHex)) return false;
  }
  return true;
}

// A literal that can be a credential: one word of printable ASCII with letters
// and digits, not a path, address, data URL or UUID, random enough.
bool plausible_secret(std::string_view v, std::size_t min_size, double min_bits) {
  if (v.size() < min_size || v.size() > 256) return false;
  bool letter = false, digit = false;
  for (char ch : v) {
    if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F) return false;
    letter |= is_alnum(static_cast<unsigned char>(ch)) && !is_digit(ch);
    digit |= is_digit(ch);
  }
  if (!letter || !digit) return false;
  // Slugs and constant names ("model-name-v2", "KEY_NAME_2") are one case with separators.
  const bool one_case = v.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == npos ||
                        v.find_first_of("abcdefghijklmnopqrstuvwxyz") == npos;
  if (one_case && v.find_first_of("-_.") != npos) return false;
  if (v.find("://") != npos || v.front() == '/' || v.starts_with("./") || v.starts_with("~/")) return false;
  if (v.starts_with("data:") || is_uuid(v)) return false;
  return looks_random(v, min_bits);
}

// The keyword must not sit inside a lower-case word ("bypass", "compass"), nor
// on a comment line: an assignment there is a usage example, while a real
// credential left in a comment has a shape a token rule knows.
bool keyword_in_code(const Candidate& c) {
  if (c.at > 0 && is_lower(c.text[c.at - 1]) && is_lower(c.text[c.at])) return false;
  std::size_t line = c.at;
  while (line > 0 && c.text[line - 1] != '\n' && c.at - line < 4096) --line;
  while (line < c.at && is_space(c.text[line])) ++line;
  const std::string_view start = c.text.substr(line, 2);
  return !(start.starts_with('#') || start.starts_with('*') || start == "//" || start == "/*" || start == "--");
}

std::optional<Span> password_assignment(const Candidate& c) {
  if (!keyword_in_code(c)) return std::nullopt;
  const std::optional<Assigned> a = assigned_value(c);
  if (!a) return std::nullopt;
  const std::string_view v = c.text.substr(a->value.begin, a->value.end - a->value.begin);
  if (!plausible_secret(v, 8, 3.0)) return std::nullopt;
  return a->value;
}

std::optional<Span> secret_assignment(const Candidate& c) {
  if (!keyword_in_code(c)) return std::nullopt;
  const std::optional<Assigned> a = assigned_value(c);
  if (!a) return std::nullopt;
  const std::string_view v = c.text.substr(a->value.begin, a->value.end - a->value.begin);
  if (!plausible_secret(v, 16, 3.5)) return std::nullopt;
  return a->value;
}

// A cloud secret key: exactly 40 bytes of base64 assigned to its usual name.
std::optional<Span> cloud_secret_key(const Candidate& c) {
  const std::optional<Assigned> a = assigned_value(c);
  if (!a) return std::nullopt;
  const std::string_view v = c.text.substr(a->value.begin, a->value.end - a->value.begin);
  if (v.size() != 40 || run_length(v, 0, kBase64, 41) != 40 || is_filler(v)) return std::nullopt;
  return a->value;
}

// ---------------------------------------------------------------------------
// The table. Token formats are those the providers publish; the bounds are
// loose enough for the lengths each format has had.

constexpr std::uint8_t kB64Url = kBase64Url;
constexpr std::uint8_t kWordish = kAlnum | kBase64Url;

constexpr Rule kRules[] = {
    {.name = "private-key", .triggers = {{{"-----BEGIN ", 5}}}, .check = private_key_block},

    // Cloud providers.
    {.name = "aws-access-key-id", .triggers = {{{"AKIA"}, {"ASIA"}, {"ABIA"}, {"ACCA"}}},
     .body_classes = kUpperBase32, .min_body = 16, .max_body = 16, .check = prefixed_token},
    {.name = "aws-secret-access-key",
     .triggers = {{{"aws_secret_access_key"}, {"secret_access_key"}, {"secretaccesskey"}, {"secret-access-key"},
                   {"aws_secret_key"}, {"awssecretkey"}}},
     .ignore_case = true, .check = cloud_secret_key},
    {.name = "gcp-api-key", .triggers = {{{"AIza"}}}, .body_classes = kB64Url, .min_body = 35, .max_body = 35,
     .check = prefixed_token},
    {.name = "gcp-oauth-client-secret", .triggers = {{{"GOCSPX-"}}}, .body_classes = kB64Url, .min_body = 28,
     .max_body = 28, .check = prefixed_token},
    {.name = "gcp-oauth-access-token", .triggers = {{{"ya29."}}}, .body_classes = kB64Url, .min_body = 30,
     .max_body = 2048, .check = prefixed_token},
    {.name = "azure-storage-key", .triggers = {{{"AccountKey="}, {"SharedAccessKey="}}}, .body_classes = kBase64,
     .min_body = 40, .max_body = 100, .check = keyed_value},
    {.name = "alibaba-access-key-id", .triggers = {{{"LTAI"}}}, .body_classes = kAlnum, .min_body = 20,
     .max_body = 20, .check = prefixed_token},
    {.name = "digitalocean-token", .triggers = {{{"dop_v1_"}, {"doo_v1_"}, {"dor_v1_"}}}, .body_classes = kLowerHex,
     .min_body = 64, .max_body = 64, .check = prefixed_token},

    // Source forges and CI.
    {.name = "github-pat", .triggers = {{{"ghp_"}}}, .body_classes = kAlnum, .min_body = 36, .max_body = 255,
     .check = prefixed_token},
    {.name = "github-fine-grained-pat", .triggers = {{{"github_pat_"}}}, .body_classes = kWordish, .min_body = 70,
     .max_body = 255, .check = prefixed_token},
    {.name = "github-oauth-token", .triggers = {{{"gho_"}}}, .body_classes = kAlnum, .min_body = 36,
     .max_body = 255, .check = prefixed_token},
    {.name = "github-app-token", .triggers = {{{"ghu_"}, {"ghs_"}}}, .body_classes = kAlnum, .min_body = 36,
     .max_body = 255, .check = prefixed_token},
    {.name = "github-refresh-token", .triggers = {{{"ghr_"}}}, .body_classes = kAlnum, .min_body = 36,
     .max_body = 255, .check = prefixed_token},
    {.name = "gitlab-pat", .triggers = {{{"glpat-"}}}, .body_classes = kWordish, .min_body = 20, .max_body = 64,
     .check = prefixed_token},
    {.name = "gitlab-token",
     .triggers = {{{"gldt-"}, {"glrt-"}, {"glptt-"}, {"glcbt-"}, {"gloas-"}, {"glsoat-"}, {"glft-"}, {"GR1348941"}}},
     .body_classes = kWordish, .min_body = 20, .max_body = 80, .check = prefixed_token},
    {.name = "bitbucket-app-password", .triggers = {{{"ATBB"}}}, .body_classes = kAlnum, .min_body = 32,
     .max_body = 64, .check = prefixed_token},
    {.name = "circleci-token", .triggers = {{{"CCIPAT_"}}}, .body_classes = kWordish, .min_body = 30,
     .max_body = 80, .check = prefixed_token},
    {.name = "buildkite-token", .triggers = {{{"bkua_"}}}, .body_classes = kLowerHex, .min_body = 40,
     .max_body = 40, .check = prefixed_token},
    {.name = "vault-token", .triggers = {{{"hvs."}, {"hvb."}}}, .body_classes = kWordish, .min_body = 24,
     .max_body = 255, .check = prefixed_token},

    // Chat apps.
    {.name = "slack-bot-token", .triggers = {{{"xoxb-"}}}, .min_body = 24, .max_body = 255, .check = chat_token},
    {.name = "slack-user-token", .triggers = {{{"xoxp-"}}}, .min_body = 24, .max_body = 255, .check = chat_token},
    {.name = "slack-app-token", .triggers = {{{"xapp-"}}}, .min_body = 24, .max_body = 255, .check = chat_token},
    {.name = "slack-token", .triggers = {{{"xoxa-"}, {"xoxr-"}, {"xoxs-"}, {"xoxe-"}}}, .min_body = 24,
     .max_body = 255, .check = chat_token},
    {.name = "slack-webhook",
     .triggers = {{{"hooks.slack.com/services/", 6}, {"hooks.slack.com/workflows/", 6},
                   {"hooks.slack.com/triggers/", 6}}},
     .min_body = 40, .check = webhook_path},
    {.name = "discord-webhook", .triggers = {{{"discord.com/api/webhooks/", 12}, {"discordapp.com/api/webhooks/", 15}}},
     .min_body = 60, .check = webhook_path},
    {.name = "teams-webhook", .triggers = {{{"webhook.office.com/webhookb2/", 8}}}, .min_body = 60,
     .check = webhook_path},
    {.name = "telegram-bot-token",
     .triggers = {{{"0:AA"}, {"1:AA"}, {"2:AA"}, {"3:AA"}, {"4:AA"}, {"5:AA"}, {"6:AA"}, {"7:AA"}, {"8:AA"},
                   {"9:AA"}}},
     .check = bot_token},

    // Payment providers: live keys only; test-mode keys move no money.
    {.name = "stripe-live-key", .triggers = {{{"sk_live_"}, {"rk_live_"}}}, .body_classes = kAlnum,
     .min_body = 20, .max_body = 247, .check = prefixed_token},
    {.name = "square-token", .triggers = {{{"sq0atp-"}, {"sq0csp-"}}}, .body_classes = kWordish, .min_body = 22,
     .max_body = 60, .check = prefixed_token},

    // Package registries.
    {.name = "npm-token", .triggers = {{{"npm_"}}}, .body_classes = kAlnum, .min_body = 36, .max_body = 36,
     .check = prefixed_token},
    {.name = "pypi-token", .triggers = {{{"pypi-AgE"}}}, .body_classes = kWordish, .min_body = 50,
     .max_body = 512, .check = prefixed_token},
    {.name = "rubygems-token", .triggers = {{{"rubygems_"}}}, .body_classes = kLowerHex, .min_body = 48,
     .max_body = 48, .check = prefixed_token},
    {.name = "docker-hub-token", .triggers = {{{"dckr_pat_"}}}, .body_classes = kWordish, .min_body = 27,
     .max_body = 27, .check = prefixed_token},

    {.name = "jwt", .triggers = {{{".eyJ"}}}, .check = json_web_token},

    {.name = "connection-string-password",
     .triggers = {{{"postgres://"}, {"postgresql://"}, {"mysql://"}, {"mariadb://"}, {"mongodb://"},
                   {"mongodb+srv://"}, {"redis://"}, {"rediss://"}, {"amqp://"}, {"amqps://"}, {"mssql://"},
                   {"sqlserver://"}, {"ftp://"}, {"ftps://"}, {"sftp://"}, {"smtp://"}, {"smtps://"}, {"ldap://"}, {"ldaps://"},
                   {"http://"}, {"https://"}, {"ssh://"}, {"git://"}, {"oracle://"}}},
     .ignore_case = true, .check = connection_password},

    {.name = "password-assignment", .triggers = {{{"password"}, {"passwd"}, {"passphrase"}}}, .ignore_case = true,
     .generic = true, .check = password_assignment},
    {.name = "secret-assignment",
     .triggers = {{{"secret"}, {"token"}, {"apikey"}, {"api_key"}, {"api-key"}, {"access_key"}, {"accesskey"},
                   {"private_key"}, {"privatekey"}, {"auth_key"}, {"signing_key"}, {"encryption_key"}}},
     .ignore_case = true, .generic = true, .check = secret_assignment},
};

}  // namespace

std::span<const Rule> rules() { return kRules; }

}  // namespace morvex::core::secrets
