/*
 * Vets the spooler settings and turns them into a target whose server, when set, carries two
 * leading backslashes. CurrentSpoolerTarget does not repeat the checks of CheckSettings, so a
 * malformed server has to be refused there first.
 */
#include "spooler/spooler_target.h"

#include <string>
#include <utility>

#include "spooler/printer_names.h"
#include "spooler/windows/text_conversion.h"

namespace brindlecot {
namespace {

// "\\server" or "server": the server's bare name.
std::string BareServer(const std::string& server) {
  return NamesItsMachine(server) ? server.substr(2) : server;
}

SpoolerError Refused(std::string why) {
  return SpoolerError{ErrorCode::kInvalidArgument, std::move(why)};
}

}  // namespace

Status CheckSettings(const SpoolerSettings& settings) {
  if (settings.user || settings.password) {
    return Refused(
        "user and password are not settings on Windows: Windows prints as the "
        "signed-in user");
  }
  if (settings.encryption != Encryption::kEnvironment) {
    return Refused(
        "encryption is not a setting on Windows: the spooler chooses how it "
        "reaches a print server");
  }
  if (settings.server) {
    std::string bare = BareServer(*settings.server);
    if (bare.empty() || bare.find_first_of("\\/") != std::string::npos) {
      return Refused("server must name one machine: \"name\" or \"\\\\name\"");
    }
  }
  return Done{};
}

Result<SpoolerTarget> CurrentSpoolerTarget(const SpoolerSettings& settings) {
  SpoolerTarget target;
  if (settings.server) {
    Result<std::wstring> server =
        Utf8ToWide(BareServer(*settings.server), "printer name");
    if (!server.ok()) return server.error();
    // Both spellings, srv and \\srv, end up as \\srv here; PrinterPath adds the separator before
    // the printer's name itself.
    target.server = L"\\\\" + server.value();
  }
  target.timeoutMs = settings.timeoutMs;
  return target;
}

}  // namespace brindlecot
