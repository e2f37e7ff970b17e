// Each test's process fails when a secret the loopback servers handed out or checked (the account's access token,
// the sharing services' tokens and secrets) reached its log.
#include "support/SecretLogCheck.h"

namespace {

[[maybe_unused]] const bool secretLogChecked = test::registerSecretLogCheck();

} // namespace
