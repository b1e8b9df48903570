// Samples for measuring the detector, made at run time (test-only; not in the
// package): for every rule of the table a random credential drawn from its
// shape, written in each of the ways configuration and code hold a value
// (INI, JSON, XML, YAML, assignments of eight languages, PHP's .=, CSV,
// Makefile forms), inside files of the eight languages; hand-made families
// (keys, web tokens, addresses, headers, curl, manifests, .env lines, generic
// assignments); and near misses that must stay silent: filler and example
// bodies, placeholders, templates, names that hold no secret.
//
// measure() runs the detector over all of them and counts, by family, the
// credentials found whole and the near misses flagged.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/secrets/checks.h"
#include "core/secrets/detector.h"
#include "core/secrets/rule_families.h"
#include "core/secrets/rules.h"
#include "core/secrets/test_secret_fixtures.h"
#include "core/secrets/shape.h"

namespace morvex::core::secrets::samples {

class Random {
 public:
  explicit Random(std::uint32_t seed) : x_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

 private:
  std::uint32_t x_;
};

inline void draw(const Shape& shape, Random& rng, std::string& out);

inline void draw_node(const ShapeNode& node, Random& rng, std::string& out) {
  const std::size_t top = node.max > node.min + 24 ? node.min + 24u : node.max;
  const std::size_t count = node.min + rng.below(top - node.min + 1);
  for (std::size_t k = 0; k < count; ++k) {
    if (node.kind == ShapeNode::kGroup) {
      draw(node.alternatives[rng.below(node.alternatives.size())], rng, out);
      continue;
    }
    std::vector<char> choices;
    for (int c = 0; c < 256; ++c) {
      if (node.bytes.test(static_cast<std::size_t>(c))) choices.push_back(static_cast<char>(c));
    }
    out.push_back(choices[rng.below(choices.size())]);
  }
}

inline void draw(const Shape& shape, Random& rng, std::string& out) {
  for (const ShapeNode& node : shape) draw_node(node, rng, out);
}

// A value of `shape` as a provider issues one: random, with a digit where the
// alphabet has digits (as nearly every issued credential has).
inline std::string draw_value(const Shape& shape, Random& rng) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string value;
    draw(shape, rng, value);
    if (value.find_first_of("0123456789") != std::string::npos || attempt > 32) return value;
  }
  return {};
}

// The ways a value `{s}` under a name made of `{i}` is written in
// configuration and code.
inline constexpr std::string_view kForms[] = {
    "{i}Token=\"{s}\"", "{i}Token = \"{s}\"", "{i}Token={s}", "{i}Token = {s}",            // INI
    "{\n    \"{i}_token\": \"{s}\"\n}", "\\{\n    \\\"{i}_token\\\": \\\"{s}\\\"\n\\}",   // JSON, escaped JSON
    "<{i}Token>{s}</{i}Token>", "<{i}Token>\n    {s}\n</{i}Token>",                      // XML
    "{i}_token: {s}", "{i}_token: '{s}'", "{i}_token: \"{s}\"", "{i}_token: |\n  {s}",    // YAML
    "{i}_token: >\n  {s}",
    "string {i}Token = \"{s}\";", "var {i}Token string = \"{s}\"", "{i}Token := \"{s}\"",  // C#, Go
    "{i}Token := `{s}`", "String {i}Token = \"{s}\";", "var {i}Token = \"{s}\"",          // Go, Java, Kotlin
    "${i}Token .= \"{s}\"", "{i}Token = '{s}'", "{i}Token = \"{s}\"",                     // PHP, Python
    "{i}Token,{s},", "  \"{i}Token\" => \"{s}\"",                                          // CSV, Logstash
    "{i}_TOKEN = \"{s}\"", "{i}_TOKEN := \"{s}\"", "{i}_TOKEN ::= \"{s}\"",                // Makefile
    "{i}_TOKEN :::= \"{s}\"", "{i}_TOKEN ?= \"{s}\"", "{i}_TOKEN += \"{s}\"",
};

inline std::string replace_all(std::string_view form, std::string_view i, std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < form.size(); ++k) {
    if (form.substr(k, 3) == "{i}") {
      out.append(i), k += 2;
    } else if (form.substr(k, 3) == "{s}") {
      out.append(s), k += 2;
    } else {
      out.push_back(form[k]);
    }
  }
  return out;
}

// A file of each language holding `sample` where a program keeps such text:
// in a multi-line string or heredoc, or as a line of its own when the
// sample holds the string's closing mark.
struct Placed {
  std::string text;
  std::size_t offset = 0;  // of the sample in `text`
};

inline std::vector<Placed> in_languages(const std::string& sample) {
  struct Wrapper {
    std::string_view before, after, closing;
  };
  static constexpr Wrapper kWrappers[] = {
      {"import os\n\nCONFIG = \"\"\"\n", "\n\"\"\"\n\nprint(CONFIG)\n", "\"\"\""},                // python
      {"'use strict';\nconst config = `\n", "\n`;\nmodule.exports = config;\n", "`"},          // javascript
      {"export const config: string = `\n", "\n`;\n", "`"},                                   // typescript
      {"package main\n\nvar config = `\n", "\n`\n\nfunc main() {}\n", "`"},                   // go
      {"const CONFIG: &str = r#\"\n", "\n\"#;\n\nfn main() {}\n", "\"#"},                      // rust
      {"CONFIG = <<~EOS\n", "\nEOS\nputs CONFIG\n", "\nEOS"},                                 // ruby
      {"class Config {\n  static final String TEXT = \"\"\"\n", "\n\"\"\";\n}\n", "\"\"\""},  // java
      {"<?php\n$config = <<<'EOT'\n", "\nEOT;\necho $config;\n", "\nEOT"},                    // php
  };
  std::vector<Placed> out;
  for (const Wrapper& w : kWrappers) {
    if (sample.find(w.closing) != std::string::npos) {
      out.push_back({std::string(w.before.substr(0, w.before.find('\n') + 1)) + sample + "\n",
                     w.before.find('\n') + 1});
    } else {
      out.push_back({std::string(w.before) + sample + std::string(w.after), w.before.size()});
    }
  }
  return out;
}

struct Stats {
  std::size_t positives = 0;
  std::size_t found = 0;
  std::size_t negatives = 0;
  std::size_t flagged = 0;
  std::vector<std::string> missed;         // a few, for the test's message
  std::vector<std::string> false_alarms;
};

// Whether some finding covers the bytes [begin, end) whole.
inline bool covered(const std::vector<Finding>& found, std::size_t begin, std::size_t end) {
  for (const Finding& f : found) {
    if (f.begin <= begin && f.end >= end) return true;
  }
  return false;
}

class Measure {
 public:
  // A credential `secret` inside `sample`: found when a finding covers it in
  // every language's file.
  void positive(const std::string& family, const std::string& sample, std::string_view secret) {
    const std::size_t at = sample.find(secret);
    for (const Placed& p : in_languages(sample)) {
      Stats& s = by_family_[family];
      ++s.positives;
      const std::vector<Finding> found = find_secrets(p.text);
      if (at != std::string::npos && covered(found, p.offset + at, p.offset + at + secret.size())) {
        ++s.found;
      } else if (s.missed.size() < 8) {
        s.missed.push_back(sample);
      }
    }
  }

  void negative(const std::string& family, const std::string& sample) {
    for (const Placed& p : in_languages(sample)) {
      Stats& s = by_family_[family];
      ++s.negatives;
      if (!find_secrets(p.text).empty()) {
        ++s.flagged;
        if (s.false_alarms.size() < 8) s.false_alarms.push_back(sample);
      }
    }
  }

  const std::map<std::string, Stats>& by_family() const { return by_family_; }

  Stats total() const {
    Stats t;
    for (const auto& [family, s] : by_family_) {
      t.positives += s.positives, t.found += s.found, t.negatives += s.negatives, t.flagged += s.flagged;
    }
    return t;
  }

 private:
  std::map<std::string, Stats> by_family_;
};

// The family of each rule row, by the list it comes from.
inline std::vector<std::string> row_families() {
  std::vector<std::string> out;
  const std::pair<std::string, std::span<const Rule>> lists[] = {
      {"general", general_rules()}, {"ai", ai_rules()},           {"cloud", cloud_rules()},
      {"forges-ci", forges_rules()}, {"chat-mail", chat_rules()}, {"payment-saas", payment_rules()},
      {"registries", registries_rules()}};
  for (const auto& [name, list] : lists) out.insert(out.end(), list.size(), name);
  return out;
}

// Every rule with a shape: its credential in every form, and near misses of it.
inline void shaped_samples(Measure& m) {
  Random rng(7);
  const std::span<const Rule> table = rules();
  const std::vector<std::string> families = row_families();
  for (std::size_t r = 0; r < table.size(); ++r) {
    const Rule& rule = table[r];
    if (rule.shape.empty()) continue;
    const Shape& shape = rule_shape(r);
    const std::string trigger(rule.triggers[0].text);
    // A keyed rule's name is its trigger; a token's, its provider. A value
    // after a fixed key ("AccountKey=") is written with its key.
    const std::string identifier =
        rule.check == keyed_token ? trigger : std::string(rule.name.substr(0, rule.name.find('-')));
    const std::string secret = draw_value(shape, rng);
    const std::string written = rule.check == value_after ? trigger + secret : secret;
    for (std::string_view form : kForms) m.positive(families[r], replace_all(form, identifier, written), secret);
    // Near misses: a body of filler, a placeholder in the value's place, an
    // environment lookup.
    std::string filler = written;
    for (std::size_t k = filler.size() / 3; k < filler.size(); ++k) filler[k] = 'x';
    m.negative(families[r], replace_all("{i}_token = \"{s}\"", identifier, filler));
    m.negative(families[r], replace_all("{i}_token = \"<your-{i}-token>\"", identifier, ""));
    m.negative(families[r], replace_all("{i}_token = os.environ[\"{i}_TOKEN\"]", identifier, ""));
    m.negative(families[r], replace_all("{i}_token: ${{ secrets.{i}_TOKEN }}", identifier, ""));
  }
}

inline std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = fixtures::kBase64;
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out.push_back(kAlphabet[(v >> k) & 63]);
  }
  if (i < bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// The families whose checks are written by hand: each credential in the ways
// it turns up, and the near misses beside it.
inline void general_samples(Measure& m) {
  using namespace fixtures;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const std::string pw = random_text(kAlnum, 12 + seed, seed) + "@" + random_text(kAlnum, 4, seed + 50);
    const std::string plain = random_text(kAlnum, 14, seed + 100);
    const std::string token = random_text(kBase64Url, 40, seed + 200);

    // Private keys of every armour.
    for (std::string_view kind : {"RSA PRIVATE KEY", "EC PRIVATE KEY", "OPENSSH PRIVATE KEY", "PRIVATE KEY",
                                  "ENCRYPTED PRIVATE KEY", "DSA PRIVATE KEY", "PGP PRIVATE KEY BLOCK"}) {
      const std::string pem = pem_block(kind, 4 + static_cast<int>(seed), seed * 31);
      m.positive("private-keys", "KEY = \"\"\"" + pem + "\"\"\"", pem);
      const std::string escaped = pem_block(kind, 4, seed * 37, "\\n");
      m.positive("private-keys", "\"private_key\": \"" + escaped + "\\n\",", escaped);
    }
    m.negative("private-keys", join({"-----", "BEGIN PRIVATE KEY-----\n...\n-----", "END PRIVATE KEY-----"}));
    m.negative("private-keys", pem_block("PUBLIC KEY", 6, seed));
    m.negative("private-keys", pem_block("CERTIFICATE", 6, seed));

    // Web tokens, plain and wrapped in base64.
    const std::string header = base64url("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");
    const std::string payload = base64url("{\"sub\":\"" + random_text(kDigits, 8, seed) + "\",\"iat\":1700000000}");
    const std::string jwt = header + "." + payload + "." + random_text(kBase64Url, 43, seed + 300);
    m.positive("web-tokens", "const t = \"" + jwt + "\";", jwt);
    m.positive("web-tokens", "headers = {'Authorization': 'Bearer " + jwt + "'}", jwt);
    const std::string wrapped = base64(jwt);
    m.positive("web-tokens", "TOKEN_B64 = \"" + wrapped + "\"", wrapped);
    m.negative("web-tokens", base64url("{\"foo\":\"bar\",\"n\":[1,2,3]}") + "." + payload + "." +
                                 random_text(kBase64Url, 43, seed));
    m.negative("web-tokens", "const prefix = 'eyJ'; s.split('.eyJ')");

    // Connection strings in all common forms; the whole password is covered.
    for (std::string_view scheme : {"postgres", "postgresql", "mysql", "mariadb", "mongodb", "mongodb+srv", "redis",
                                    "amqp", "mssql", "https", "ftp", "jdbc:postgresql"}) {
      const std::string url = std::string(scheme) + "://svc_" + std::to_string(seed) + ":" + pw + "@db" +
                              std::to_string(seed) + ".internal.corp:5432/app";
      m.positive("connection-strings", "DATABASE_URL=" + url, pw);
      m.positive("connection-strings", "url = \"" + url + "?sslmode=require\"", pw);
    }
    const std::string ado = "Server=tcp:db.corp,1433;Database=app;User ID=svc;Password=" + plain + ";Encrypt=True;";
    m.positive("connection-strings", "conn = \"" + ado + "\"", plain);
    m.negative("connection-strings", "postgres://user:pass@localhost:5432/test");
    m.negative("connection-strings", "postgres://app:${DB_PASSWORD}@db.corp:5432/app");
    m.negative("connection-strings", "postgres://app:<password>@db.corp:5432/app");
    m.negative("connection-strings", "postgresql://app_user@db.corp:5432/app");
    m.negative("connection-strings", "mongodb://root:example@mongo:27017/");

    // Authorization headers and curl.
    const std::string basic = base64("deploy:" + plain);
    m.positive("headers-curl", "curl -H \"Authorization: Basic " + basic + "\" https://api.corp/v1", basic);
    m.positive("headers-curl", "req.setHeader('Authorization', 'Bearer " + token + "');", token);
    m.positive("headers-curl", "Authorization: Token " + token, token);
    m.positive("headers-curl", "curl -s -u deploy:" + plain + " https://api.corp/v1", "deploy:" + plain);
    m.positive("headers-curl", "curl --user 'deploy:" + plain + "' \\\n  https://api.corp/v1", "deploy:" + plain);
    m.positive("headers-curl", "curl -X POST \\\n  --user=\"ci:" + plain + "\" https://api.corp", "ci:" + plain);
    m.positive("headers-curl", "curl -H 'X-Api-Key: " + token + "' https://api.corp", token);
    m.negative("headers-curl", "curl -u $USER:$PASSWORD https://api.corp");
    m.negative("headers-curl", "curl -u user:changeme https://api.corp");
    m.negative("headers-curl", "curl -u <user>:<password> https://api.corp");
    m.negative("headers-curl", "headers['Authorization'] = 'Bearer ' + token");
    m.negative("headers-curl", "Basic authentication is described in the section below.");

    // Kubernetes Secret manifests.
    const std::string data = base64(plain + random_text(kAlnum, 6, seed));
    m.positive("kubernetes", "apiVersion: v1\nkind: Secret\nmetadata:\n  name: db\ntype: Opaque\ndata:\n  password: " +
                                 data + "\n", data);
    m.positive("kubernetes", "kind: Secret\nstringData:\n  api-token: \"" + token + "\"\n", token);
    m.negative("kubernetes", "apiVersion: v1\nkind: Secret\ndata:\n  password: {{ .Values.password | b64enc }}\n");
    m.negative("kubernetes", "kind: ConfigMap\ndata:\n  mode: " + random_text(kAlnum, 16, seed) + "\n");

    // .env lines and generic assignments.
    const std::string value = random_text(kAlnum, 32, seed + 400);
    for (std::string_view name : {"DB_PASSWORD", "API_KEY", "SECRET_KEY_BASE", "AUTH_TOKEN", "CLIENT_SECRET",
                                  "PRIVATE_KEY", "ACCESS_TOKEN", "APP_CREDENTIALS", "user_auth", "creds"}) {
      m.positive("generic", std::string(name) + "=" + value, value);
      for (std::string_view form : {"{i} = \"{s}\"", "{i}: {s}", "{i}: '{s}'", "<{i}>{s}</{i}>", "\"{i}\": \"{s}\","}) {
        m.positive("generic", replace_all(form, name, value), value);
      }
    }
    const std::string aws = random_text(kBase64, 40, seed + 500);
    m.positive("generic", "aws_secret_access_key = " + aws, aws);
    m.positive("generic", "AWS_SECRET_ACCESS_KEY: \"" + aws + "\"", aws);
    for (const std::string& line : std::vector<std::string>{
             "accessor_id = \"" + random_text(kAlnum, 16, seed) + "\"",
             "api_version = \"v2.1.0-rc3\"",
             "public_key = \"" + random_text(kAlnum, 43, seed) + "\"",
             "primaryKey = " + random_text(kAlnum, 30, seed + 1),
             "credentialsId: '" + std::string("29f63271-dc2f-4734-8221-5b31b5169bac") + "'",
             "csrf_token = \"" + random_text(kAlnum, 40, seed + 2) + "\"",
             "key_length = XSalsa20.key_length",
             "secret_name = \"NEXUS-GPT4-API-KEY\"",
             "token_url = \"https://auth.corp/oauth/token\"",
             "keyStr = \"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\"",
             "import { chain_Anvil1_Key, chain_Anvil2_Key } from '../consts';",
             "password = getpass.getpass()",
             "password = \"changeme\"",
             "api_key = os.environ[\"API_KEY\"]",
             "token = self.token",
             "RegOpenKeyEx = win32api.RegOpenKeyEx",
             "password_hash = \"" + random_text(kLowerHex, 32, seed) + "\"",
             "tokenizer = \"bert-base-uncased-v2\"",
             "secret_length = X25519.secret_length",
         }) {
      m.negative("generic", line);
    }
  }
}

}  // namespace morvex::core::secrets::samples
