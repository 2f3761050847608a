/*
 * Builds the account settings document the page fetches. The compiled-in values are replaced by
 * same-named environment variables only when automation is allowed, serialized to JSON once, and
 * exposed as an asset at kAccountSettingsPath. find answers that one path from the lazily built
 * asset and passes every other path to the embedded lookup.
 */
#include "assets/account_settings.hpp"

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "assets/assets.hpp"

namespace korvel::assets {

AccountSettings effective_account_settings(const AccountSettings& built, bool automation_allowed,
                                           const char* (*getenv)(const char*)) {
  AccountSettings settings = built;
  // Without automation the built values pass through untouched, even when the variables are set.
  if (!automation_allowed) return settings;
  auto replace = [&](const char* name, std::string& value) {
    // A set but empty variable still replaces the value with an empty string; only an unset one
    // (null) keeps the built value.
    if (const char* v = getenv(name)) value = v;
  };
  replace("KORVEL_ACCOUNT_SERVICE_URL", settings.service_url);
  replace("KORVEL_ACCOUNT_PUBLIC_KEY", settings.public_key);
  replace("KORVEL_ACCOUNT_SITE_ORIGIN", settings.site_origin);
  return settings;
}

std::string account_settings_json(const AccountSettings& settings) {
  std::string origin = settings.site_origin;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return nlohmann::json{{"serviceUrl", settings.service_url},
                        {"publicKey", settings.public_key},
                        {"siteOrigin", origin}}
      .dump();
}

namespace {

const char* read_env(const char* name) { return std::getenv(name); }

const Asset& settings_asset() {
  // Read once: the environment of a running program does not change what it was built with.
  static const std::string text = [] {
    const char* allow = std::getenv("KORVEL_ALLOW_AUTOMATION");
    const bool automation = allow && std::string_view(allow) == "1";
    return account_settings_json(effective_account_settings(built_account_settings(), automation, read_env));
  }();
  static const Asset asset{kAccountSettingsPath, "application/json", text};
  return asset;
}

}  // namespace

const Asset* find(std::string_view path) {
  if (path == kAccountSettingsPath) return &settings_asset();
  return find_embedded(path);
}

}  // namespace korvel::assets
