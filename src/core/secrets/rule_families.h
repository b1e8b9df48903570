// The rows of the rule table, one list per family of providers, each in its
// own rules_<family>.cc; rules.cc joins them in this order.
#pragma once

#include <span>

#include "core/secrets/rules.h"

namespace morvex::core::secrets {

std::span<const Rule> general_rules();     // keys, web tokens, addresses, headers, manifests, assignments
std::span<const Rule> ai_rules();
std::span<const Rule> cloud_rules();
std::span<const Rule> forges_rules();      // source hosting, CI, developer services
std::span<const Rule> chat_rules();        // chat, mail, social networks
std::span<const Rule> payment_rules();     // payment, commerce and other hosted services
std::span<const Rule> registries_rules();

}  // namespace morvex::core::secrets
