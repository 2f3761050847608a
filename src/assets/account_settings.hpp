#pragma once
// The account service settings of this build (CMake options KORVEL_ACCOUNT_SERVICE_URL,
// KORVEL_ACCOUNT_PUBLIC_KEY, KORVEL_ACCOUNT_SITE_ORIGIN), served to the page as one small JSON file so
// that one built UI works with or without an account service. All empty: local mode, no sign-in.
#include <string>
#include <string_view>

namespace korvel::assets {

inline constexpr std::string_view kAccountSettingsPath = "/korvel-account.json";

struct AccountSettings {
  std::string service_url;
  std::string public_key;
  std::string site_origin;
};

// The values compiled in.
AccountSettings built_account_settings();

// Under test automation (KORVEL_ALLOW_AUTOMATION=1) environment variables of the same names replace the
// built values, so tests can point a build at stand-ins; otherwise the built values, unchanged.
AccountSettings effective_account_settings(const AccountSettings& built, bool automation_allowed,
                                           const char* (*getenv)(const char*));

// {"serviceUrl":..,"publicKey":..,"siteOrigin":..}, the site origin without trailing slashes.
std::string account_settings_json(const AccountSettings& settings);

}  // namespace korvel::assets
