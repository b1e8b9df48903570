#include "core/secrets/rules.h"

#include <vector>

#include "core/secrets/rule_families.h"

namespace morvex::core::secrets {
namespace {

struct Table {
  std::vector<Rule> rows;
  std::vector<Shape> shapes;  // by row
};

const Table& table() {
  static const Table built = [] {
    Table t;
    for (auto family : {general_rules, ai_rules, cloud_rules, forges_rules, chat_rules, payment_rules,
                        registries_rules}) {
      for (const Rule& rule : family()) t.rows.push_back(rule);
    }
    for (const Rule& rule : t.rows) t.shapes.push_back(compile_shape(rule.shape, rule.ignore_case));
    return t;
  }();
  return built;
}

}  // namespace

std::span<const Rule> rules() { return table().rows; }

const Shape& rule_shape(std::size_t index) { return table().shapes[index]; }

}  // namespace morvex::core::secrets
