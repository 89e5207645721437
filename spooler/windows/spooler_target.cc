#include "spooler/spooler_target.h"

#include "spooler/windows/text_conversion.h"

namespace brindlecot {
namespace {

// "\\server" or "server": the server's bare name.
std::string BareServer(const std::string& server) {
  return server.rfind("\\\\", 0) == 0 ? server.substr(2) : server;
}

}  // namespace

std::optional<std::string> SettingsRefusal(const SpoolerSettings& settings) {
  if (settings.user || settings.password) {
    return std::string(
        "user and password are not settings on Windows: Windows prints as the "
        "signed-in user");
  }
  if (settings.encryption != Encryption::kEnvironment) {
    return std::string(
        "encryption is not a setting on Windows: the spooler chooses how it "
        "reaches a print server");
  }
  if (settings.server) {
    std::string bare = BareServer(*settings.server);
    if (bare.empty() || bare.find_first_of("\\/") != std::string::npos) {
      return std::string(
          "server must name one machine: \"name\" or \"\\\\name\"");
    }
  }
  return std::nullopt;
}

SpoolerTarget CurrentSpoolerTarget(const SpoolerSettings& settings) {
  SpoolerTarget target;
  if (settings.server) {
    target.server = L"\\\\" + Utf8ToWide(BareServer(*settings.server));
  }
  target.timeoutMs = settings.timeoutMs;
  return target;
}

}  // namespace brindlecot
