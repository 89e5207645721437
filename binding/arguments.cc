#include "binding/arguments.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding/script_errors.h"
#include "spooler/jobs.h"

namespace brindlecot {
namespace {

constexpr size_t kMaxDocumentNameBytes = 255;
constexpr double kDefaultIntervalMs = 250;

unsigned char Uc(char c) { return static_cast<unsigned char>(c); }

// The content rules for a printer name, the same for every function, then
// its conversion to the spooler's form.
PrinterArgument CheckedPrinterName(const Napi::Value& value) {
  std::string given = value.As<Napi::String>().Utf8Value();
  if (given.empty()) {
    throw ArgumentError::BrokenRule("printername parameter cannot be blank");
  }
  // The conversion to UTF-16 stops at the first zero byte, which would send
  // the job to another printer than the one named.
  if (given.find('\0') != std::string::npos) {
    throw ArgumentError::BrokenRule(
        "printername parameter cannot contain NUL characters");
  }
  Result<PrinterName> name = ToPrinterName(given);
  if (!name.ok()) throw ArgumentError::BrokenRule(name.error().message);
  return PrinterArgument{std::move(given), std::move(name.value())};
}

bool IsAbsent(const Napi::Value& value) {
  return value.IsUndefined() || value.IsNull();
}

// options.<name>, or undefined when there are no options.
Napi::Value Option(const Napi::Value& options, const char* name) {
  if (IsAbsent(options)) return options.Env().Undefined();
  return options.As<Napi::Object>().Get(name);
}

uint32_t CheckedJobId(const Napi::Value& value) {
  double id = value.As<Napi::Number>().DoubleValue();
  if (!(id >= 1 && id <= 4294967295.0) || std::floor(id) != id) {
    throw ArgumentError::BrokenRule(
        "id must be an integer from 1 to 4294967295");
  }
  return static_cast<uint32_t>(id);
}

// RFC 6838's restricted-name: a letter or digit, then up to 126 of these.
bool IsRestrictedName(const std::string& text) {
  static constexpr char kMore[] = "!#$&^_.+-";
  if (text.empty() || text.size() > 127 || !std::isalnum(Uc(text[0]))) {
    return false;
  }
  for (char c : text) {
    if (!std::isalnum(Uc(c)) && std::strchr(kMore, c) == nullptr) return false;
  }
  return true;
}

// type "/" subtype, without parameters; media types ignore case, and the
// printers' own lists are in lower case.
std::string CheckedDocumentFormat(const Napi::Value& value) {
  std::string given = value.As<Napi::String>().Utf8Value();
  size_t slash = given.find('/');
  if (slash == std::string::npos || given.find('\0') != std::string::npos ||
      !IsRestrictedName(given.substr(0, slash)) ||
      !IsRestrictedName(given.substr(slash + 1))) {
    throw ArgumentError::BrokenRule(
        "options.documentFormat must be a MIME media type, type/subtype "
        "without parameters, such as application/vnd.zebra-zpl");
  }
  for (char& c : given) c = static_cast<char>(std::tolower(Uc(c)));
  return given;
}

double CheckedDuration(const Napi::Value& value, const char* rule) {
  double ms = value.As<Napi::Number>().DoubleValue();
  if (!(ms > 0) || !std::isfinite(ms)) throw ArgumentError::BrokenRule(rule);
  return ms;
}

}  // namespace

PrintArguments ReadPrintArguments(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !info[0].IsBuffer() || !info[1].IsString()) {
    throw ArgumentError::WrongType("Expected (Buffer, string)");
  }
  ByteView bytes = ViewOfBytes(env, info[0]);
  if (bytes.length == 0) {
    throw ArgumentError::BrokenRule("buff parameter cannot be zero-length");
  }
  return PrintArguments{bytes, CheckedPrinterName(info[1])};
}

PrinterArgument ReadPrinterArgument(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) {
    throw ArgumentError::WrongType("Expected (string)");
  }
  return CheckedPrinterName(info[0]);
}

SubmitArguments ReadSubmitArguments(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 2 || !info[0].IsBuffer() || !info[1].IsString()) {
    throw ArgumentError::WrongType("Expected (Buffer, string)");
  }
  Napi::Value options = info[2];
  if (!IsAbsent(options) && !options.IsObject()) {
    throw ArgumentError::WrongType("options must be an object");
  }
  Napi::Value documentName = Option(options, "documentName");
  if (!documentName.IsUndefined() && !documentName.IsString()) {
    throw ArgumentError::WrongType("options.documentName must be a string");
  }
  Napi::Value documentFormat = Option(options, "documentFormat");
  if (!documentFormat.IsUndefined() && !documentFormat.IsString()) {
    throw ArgumentError::WrongType("options.documentFormat must be a string");
  }

  ByteView bytes = ViewOfBytes(env, info[0]);
  if (bytes.length == 0) {
    throw ArgumentError::BrokenRule("buff parameter cannot be zero-length");
  }
  PrinterArgument printer = CheckedPrinterName(info[1]);
  std::string name = kDefaultDocumentName;
  if (!documentName.IsUndefined()) {
    name = documentName.As<Napi::String>().Utf8Value();
    if (name.empty()) {
      throw ArgumentError::BrokenRule("options.documentName cannot be blank");
    }
    if (name.find('\0') != std::string::npos) {
      throw ArgumentError::BrokenRule(
          "options.documentName cannot contain NUL characters");
    }
    if (name.size() > kMaxDocumentNameBytes) {
      throw ArgumentError::BrokenRule(
          "options.documentName cannot be longer than 255 UTF-8 bytes");
    }
  }
  std::optional<std::string> format;
  if (!documentFormat.IsUndefined()) {
    format = CheckedDocumentFormat(documentFormat);
  }
  return SubmitArguments{PrintArguments{bytes, std::move(printer)},
                         std::move(name), std::move(format)};
}

JobArguments ReadJobArguments(const Napi::CallbackInfo& info) {
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsNumber()) {
    throw ArgumentError::WrongType("Expected (string, number)");
  }
  PrinterArgument printer = CheckedPrinterName(info[0]);
  return JobArguments{std::move(printer), CheckedJobId(info[1])};
}

WaitArguments ReadWaitArguments(const Napi::CallbackInfo& info) {
  if (info.Length() < 3 || !info[0].IsString() || !info[1].IsNumber() ||
      !info[2].IsObject()) {
    throw ArgumentError::WrongType("Expected (string, number, object)");
  }
  Napi::Value timeout = Option(info[2], "timeoutMs");
  if (!timeout.IsNumber()) {
    throw ArgumentError::WrongType("options.timeoutMs must be a number");
  }
  Napi::Value interval = Option(info[2], "intervalMs");
  if (!interval.IsUndefined() && !interval.IsNumber()) {
    throw ArgumentError::WrongType("options.intervalMs must be a number");
  }

  PrinterArgument printer = CheckedPrinterName(info[0]);
  uint32_t id = CheckedJobId(info[1]);
  double timeoutMs = CheckedDuration(
      timeout, "options.timeoutMs must be a positive finite number");
  double intervalMs =
      interval.IsUndefined()
          ? kDefaultIntervalMs
          : CheckedDuration(
                interval,
                "options.intervalMs must be a positive finite number");
  return WaitArguments{JobArguments{std::move(printer), id}, timeoutMs,
                       intervalMs};
}

}  // namespace brindlecot
