/*
 * Turns the JavaScript arguments of the addon's calls into checked native structures, or throws
 * before any of them reaches the spooler. The readers of positional arguments check every type
 * first and only then the contents, so a wrong type is reported ahead of a bad value. Wrong types
 * and bad contents are thrown as different kinds of CallFailure, while rules that belong to the
 * spooler layer keep that layer's own error. Job bytes are passed on as a pointer into the
 * caller's Buffer, not as a copy, so that memory must outlive their use.
 */
#include "binding/arguments.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "binding/errors.h"
#include "spooler/jobs.h"
#include "spooler/spooler_target.h"

namespace brindlecot {
namespace {

constexpr size_t kMaxDocumentNameBytes = 255;
constexpr double kDefaultIntervalMs = 250;

[[noreturn]] void RefuseType(std::string message) {
  throw CallFailure::WrongArgumentType(std::move(message));
}

[[noreturn]] void Refuse(std::string message) {
  throw CallFailure::InvalidArgument(std::move(message));
}

// The seam's own rules, refused as it words them.
void Require(const Status& accepted) {
  if (!accepted.ok()) throw CallFailure(accepted.error());
}

// The cctype functions are undefined for negative values, which a plain char holds for bytes from
// 0x80 up where char is signed.
unsigned char Unsigned(char c) { return static_cast<unsigned char>(c); }

// The host's own reason ("Invalid argument" for a DataView), thrown as a
// refused argument.
[[noreturn]] void RefuseView(Napi::Env env) {
  // The error record describes the latest Node-API call, so it is read before any other call is
  // made.
  const napi_extended_error_info* last = nullptr;
  if (napi_get_last_error_info(env, &last) != napi_ok ||
      last->error_message == nullptr) {
    throw Napi::Error::New(env);
  }
  // Copied now because the next Node-API call may overwrite the record that owns this text.
  std::string reason = last->error_message;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) {
    // With an exception already pending, Napi::Error::New picks that one up, so the script sees
    // the original error.
    throw Napi::Error::New(env);
  }
  Refuse(std::move(reason));
}

// The host counts the bytes itself (napi_get_buffer_info), for every
// typed-array kind it has, newer ones included: no element-size table of
// ours, and no property that script could redefine. A value that is no typed
// array (a DataView) is refused by the typed-array query. No bytes are
// refused by the job's own rule.
ByteView JobBytesOf(Napi::Env env, const Napi::Value& value) {
  napi_typedarray_type type;
  size_t elements = 0;
  void* first = nullptr;
  // Only the status matters here; the type, element count and pointer are not used.
  if (napi_get_typedarray_info(env, value, &type, &elements, &first, nullptr,
                               nullptr) != napi_ok) {
    RefuseView(env);
  }
  void* data = nullptr;
  size_t length = 0;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) {
    RefuseView(env);
  }
  ByteView bytes{static_cast<const uint8_t*>(data), length};
  Require(CheckJobBytes(bytes.data, bytes.length));
  return bytes;
}

// The content rules for a printer name, the same for every function, then
// its conversion to the spooler's form.
PrinterArgument CheckedPrinterName(const Napi::Value& value) {
  std::string given = value.As<Napi::String>().Utf8Value();
  if (given.empty()) Refuse("printername parameter cannot be blank");
  // The conversion to UTF-16 stops at the first zero byte, which would send
  // the job to another printer than the one named.
  if (given.find('\0') != std::string::npos) {
    Refuse("printername parameter cannot contain NUL characters");
  }
  // The conversion can fail on its own terms, and its error is passed on unchanged. The name as
  // given is kept beside the converted one.
  Result<PrinterName> name = ToPrinterName(given);
  if (!name.ok()) throw CallFailure(name.error());
  return PrinterArgument{std::move(given), std::move(name.value())};
}

bool IsAbsent(const Napi::Value& value) {
  return value.IsUndefined() || value.IsNull();
}

// options.<name>, or undefined when there are no options.
Napi::Value Option(const Napi::Value& options, const char* name) {
  // Missing options and a missing property both read as undefined. A property set to null stays
  // null, so the callers' type checks refuse it although null options are accepted.
  if (IsAbsent(options)) return options.Env().Undefined();
  return options.As<Napi::Object>().Get(name);
}

uint32_t CheckedJobId(const Napi::Value& value) {
  double id = value.As<Napi::Number>().DoubleValue();
  // Written as a negated range so that NaN fails too. The range is settled before the cast, which
  // is undefined for a double that does not fit: 4294967296 and 3.5 are both refused.
  if (!(id >= 1 && id <= 4294967295.0) || std::floor(id) != id) {
    Refuse("id must be an integer from 1 to 4294967295");
  }
  return static_cast<uint32_t>(id);
}

// RFC 6838's restricted-name: a letter or digit, then up to 126 of these.
bool IsRestrictedName(const std::string& text) {
  static constexpr char kMore[] = "!#$&^_.+-";
  if (text.empty() || text.size() > 127 || !std::isalnum(Unsigned(text[0]))) {
    return false;
  }
  for (char c : text) {
    // strchr also finds the terminating zero, so a NUL byte would pass this test;
    // CheckedDocumentFormat rules NUL out before calling.
    if (!std::isalnum(Unsigned(c)) && std::strchr(kMore, c) == nullptr) {
      return false;
    }
  }
  return true;
}

// type "/" subtype, without parameters; media types ignore case, and the
// printers' own lists are in lower case.
std::string CheckedDocumentFormat(const Napi::Value& value) {
  std::string given = value.As<Napi::String>().Utf8Value();
  size_t slash = given.find('/');
  // Splitting at the first slash is enough: for a/b/c the rest is b/c, and a slash is not a
  // permitted character. The semicolon in text/plain;charset=utf-8 is refused the same way.
  if (slash == std::string::npos || given.find('\0') != std::string::npos ||
      !IsRestrictedName(given.substr(0, slash)) ||
      !IsRestrictedName(given.substr(slash + 1))) {
    Refuse(
        "options.documentFormat must be a MIME media type, type/subtype "
        "without parameters, such as application/vnd.zebra-zpl");
  }
  for (char& c : given) c = static_cast<char>(std::tolower(Unsigned(c)));
  return given;
}

double CheckedDuration(const Napi::Value& value, const char* rule) {
  double ms = value.As<Napi::Number>().DoubleValue();
  // The negated comparison catches NaN, and isfinite catches Infinity. Fractions are kept, so 0.5
  // is a valid duration.
  if (!(ms > 0) || !std::isfinite(ms)) Refuse(rule);
  return ms;
}

// (buff, printername, ...): the types the print functions and SubmitJob
// share.
void CheckPrintTypes(const Napi::CallbackInfo& info) {
  if (info.Length() < 2 || !info[0].IsBuffer() || !info[1].IsString()) {
    RefuseType("Expected (Buffer, string)");
  }
}

PrintArguments PrintContents(const Napi::CallbackInfo& info) {
  // The bytes are checked before the name, so an empty Buffer with a blank name is reported as an
  // empty Buffer.
  ByteView bytes = JobBytesOf(info.Env(), info[0]);
  return PrintArguments{bytes, CheckedPrinterName(info[1])};
}

// (printername, id, ...), their types checked.
JobArguments JobContents(const Napi::CallbackInfo& info) {
  // A separate statement, so a bad printer name is reported before a bad id.
  PrinterArgument printer = CheckedPrinterName(info[0]);
  return JobArguments{std::move(printer), CheckedJobId(info[1])};
}

// ReadSpoolerSettings depends on this order: its value slots and their names follow it by
// position, and the first four are the text settings. A new key also means changing the sizes
// written there.
constexpr const char* kKnownKeys[] = {"server", "encryption", "user",
                                      "password", "timeoutMs"};
// The watch interval and watch timeout use this upper limit too.
constexpr double kLongestTimeoutMs = 2147483647;

bool IsKnown(const std::string& key) {
  for (const char* known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

// The contents rule for every text: not empty, no control characters (a
// line break or a NUL would change what reaches the server).
void CheckText(const std::string& text, const char* what) {
  if (text.empty()) {
    Refuse(std::string("settings.") + what + " cannot be blank");
  }
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass: é is 0xC3 0xA9, and as negative chars
  // both would count as below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      Refuse(std::string("settings.") + what +
             " cannot contain control characters");
    }
  }
}

// The match is exact and case-sensitive, so Required is refused. Refuse does not return, hence no
// value after it.
Encryption EncryptionOf(const std::string& word) {
  if (word == "never") return Encryption::kNever;
  if (word == "if-requested") return Encryption::kIfRequested;
  if (word == "required") return Encryption::kRequired;
  Refuse("settings.encryption must be 'never', 'if-requested' or 'required'");
}

}  // namespace

PrintArguments ReadPrintArguments(const Napi::CallbackInfo& info) {
  CheckPrintTypes(info);
  return PrintContents(info);
}

PrinterArgument ReadPrinterArgument(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) {
    RefuseType("Expected (string)");
  }
  return CheckedPrinterName(info[0]);
}

SubmitArguments ReadSubmitArguments(const Napi::CallbackInfo& info) {
  CheckPrintTypes(info);
  // An argument that was not passed reads as undefined, so leaving options out is the same as
  // passing undefined.
  Napi::Value options = info[2];
  if (!IsAbsent(options) && !options.IsObject()) {
    RefuseType("options must be an object");
  }
  // Reading a property can run a script getter. Both options are read before PrintContents takes
  // its pointer into the Buffer, so no getter runs while that pointer is held here.
  Napi::Value documentName = Option(options, "documentName");
  if (!documentName.IsUndefined() && !documentName.IsString()) {
    RefuseType("options.documentName must be a string");
  }
  Napi::Value documentFormat = Option(options, "documentFormat");
  if (!documentFormat.IsUndefined() && !documentFormat.IsString()) {
    RefuseType("options.documentFormat must be a string");
  }

  PrintArguments print = PrintContents(info);
  std::string name = kDefaultDocumentName;
  if (!documentName.IsUndefined()) {
    name = documentName.As<Napi::String>().Utf8Value();
    if (name.empty()) Refuse("options.documentName cannot be blank");
    if (name.find('\0') != std::string::npos) {
      Refuse("options.documentName cannot contain NUL characters");
    }
    // The limit counts bytes, not characters: 127 two-byte letters make 254 and pass, 128 make 256
    // and are refused.
    if (name.size() > kMaxDocumentNameBytes) {
      Refuse("options.documentName cannot be longer than 255 UTF-8 bytes");
    }
  }
  // Stays empty when no format was given, so the code that submits the job can tell that from a
  // chosen one.
  std::optional<std::string> format;
  if (!documentFormat.IsUndefined()) {
    format = CheckedDocumentFormat(documentFormat);
  }
  return SubmitArguments{std::move(print), std::move(name), std::move(format)};
}

JobArguments ReadJobArguments(const Napi::CallbackInfo& info) {
  if (info.Length() < 2 || !info[0].IsString() || !info[1].IsNumber()) {
    RefuseType("Expected (string, number)");
  }
  return JobContents(info);
}

WaitArguments ReadWaitArguments(const Napi::CallbackInfo& info) {
  if (info.Length() < 3 || !info[0].IsString() || !info[1].IsNumber() ||
      !info[2].IsObject()) {
    RefuseType("Expected (string, number, object)");
  }
  Napi::Value timeout = Option(info[2], "timeoutMs");
  // Unlike intervalMs, the timeout is required: undefined is not a number and is refused here.
  if (!timeout.IsNumber()) {
    RefuseType("options.timeoutMs must be a number");
  }
  Napi::Value interval = Option(info[2], "intervalMs");
  if (!interval.IsUndefined() && !interval.IsNumber()) {
    RefuseType("options.intervalMs must be a number");
  }

  // The name and id are checked before the durations, so their errors come first.
  JobArguments job = JobContents(info);
  double timeoutMs = CheckedDuration(
      timeout, "options.timeoutMs must be a positive finite number");
  double intervalMs =
      interval.IsUndefined()
          ? kDefaultIntervalMs
          : CheckedDuration(
                interval,
                "options.intervalMs must be a positive finite number");
  return WaitArguments{std::move(job), timeoutMs, intervalMs};
}

GivenSettings ReadSpoolerSettings(const Napi::Value& value) {
  GivenSettings given;
  SpoolerSettings& settings = given.settings;
  if (value.IsUndefined() || value.IsNull()) return given;
  // Functions and arrays are objects to Node-API as well, so they have to be excluded by name.
  if (!value.IsObject() || value.IsFunction() || value.IsArray()) {
    RefuseType("settings must be an object");
  }
  Napi::Object object = value.As<Napi::Object>();

  // Own enumerable string keys, as an object literal has them.
  Napi::Array keys = object.GetPropertyNames();
  // Each slot holds the value from a single read, so the type check and the content check see the
  // same value even when the property is a getter.
  std::optional<Napi::Value> values[5];
  for (uint32_t i = 0; i < keys.Length(); ++i) {
    std::string key = keys.Get(i).As<Napi::String>().Utf8Value();
    // GetPropertyNames also lists inherited enumerable keys; this drops them.
    if (!object.HasOwnProperty(key)) continue;
    // Unknown keys are refused before any value's type is looked at, and even when their value is
    // undefined.
    if (!IsKnown(key)) {
      Refuse("settings." + key +
             " is not a setting: server, encryption, user, password and "
             "timeoutMs are");
    }
    for (size_t k = 0; k < 5; ++k) {
      if (key == kKnownKeys[k]) {
        Napi::Value read = object.Get(key);
        // A known key set to undefined counts as not given. Null is stored and then fails the type
        // check.
        if (!read.IsUndefined()) values[k] = read;
      }
    }
  }
  // These are references to the slots by position, in the order of kKnownKeys.
  auto& [server, encryption, user, password, timeout] = values;

  for (size_t k = 0; k < 4; ++k) {
    if (values[k] && !values[k]->IsString()) {
      RefuseType(std::string("settings.") + kKnownKeys[k] +
                 " must be a string");
    }
  }
  if (timeout && !timeout->IsNumber()) {
    RefuseType("settings.timeoutMs must be a number");
  }

  // Gives an empty optional for a setting that was not given, and otherwise the text once
  // CheckText has accepted it.
  auto text = [](const std::optional<Napi::Value>& read, const char* what) {
    std::optional<std::string> checked;
    if (read) {
      checked = read->As<Napi::String>().Utf8Value();
      CheckText(*checked, what);
    }
    return checked;
  };
  settings.server = text(server, "server");
  if (std::optional<std::string> word = text(encryption, "encryption")) {
    settings.encryption = EncryptionOf(*word);
  }
  settings.user = text(user, "user");
  settings.password = text(password, "password");
  if (timeout) {
    double ms = timeout->As<Napi::Number>().DoubleValue();
    if (!(ms >= 1 && ms <= kLongestTimeoutMs) || std::floor(ms) != ms) {
      Refuse("settings.timeoutMs must be an integer from 1 to 2147483647");
    }
    settings.timeoutMs = static_cast<uint32_t>(ms);
    // Records that the caller chose the timeout, whatever its value.
    given.timeoutGiven = true;
  }

  // Runs last so that the spooler layer's rules see the settings complete; the early return for
  // absent settings skips it.
  Require(CheckSettings(given.settings));
  return given;
}

namespace {

// How often a watch asks when the caller says nothing.
constexpr uint32_t kDefaultWatchIntervalMs = 1000;

uint32_t CheckedWatchMs(const Napi::Value& value, const char* rule) {
  double ms = value.As<Napi::Number>().DoubleValue();
  // Whole milliseconds only, NaN included in the refusal: 1.5 fails the floor test and 0.5 the
  // lower bound.
  if (!(ms >= 1 && ms <= kLongestTimeoutMs) || std::floor(ms) != ms) {
    Refuse(rule);
  }
  return static_cast<uint32_t>(ms);
}

}  // namespace

WatchArguments ReadWatchArguments(const Napi::CallbackInfo& info) {
  constexpr char kPrintersType[] = "printers must be an array of names or null";
  Napi::Value printers = info[0];
  Napi::Value options = info[1];
  // The names are copied out during the type pass, so the content pass does not read the array
  // again, where a getter could answer differently.
  std::vector<std::string> names;
  if (!IsAbsent(printers)) {
    if (!printers.IsArray()) RefuseType(kPrintersType);
    Napi::Array list = printers.As<Napi::Array>();
    for (uint32_t i = 0; i < list.Length(); ++i) {
      Napi::Value name = list.Get(i);
      if (!name.IsString()) RefuseType(kPrintersType);
      names.push_back(name.As<Napi::String>().Utf8Value());
    }
  }
  if (!IsAbsent(options) && !options.IsObject()) {
    RefuseType("options must be an object");
  }
  Napi::Value jobs = Option(options, "jobs");
  if (!jobs.IsUndefined() && !jobs.IsBoolean()) {
    RefuseType("options.jobs must be a boolean");
  }
  Napi::Value interval = Option(options, "intervalMs");
  if (!interval.IsUndefined() && !interval.IsNumber()) {
    RefuseType("options.intervalMs must be a number");
  }
  Napi::Value timeout = Option(options, "timeoutMs");
  if (!timeout.IsUndefined() && !timeout.IsNumber()) {
    RefuseType("options.timeoutMs must be a number");
  }
  // The callback is the third argument even when printers and options are null or undefined.
  if (!info[2].IsFunction()) {
    RefuseType("onBatch must be a function");
  }

  WatchArguments args;
  if (!IsAbsent(printers)) {
    // Engaged even for an empty array, which keeps an empty list distinct from null or undefined,
    // where names stays unset.
    args.request.names.emplace();
    for (std::string& name : names) {
      if (name.empty()) {
        Refuse("a printer name cannot be blank");
      }
      if (name.find('\0') != std::string::npos) {
        Refuse("a printer name cannot contain NUL characters");
      }
      Result<PrinterName> converted = ToPrinterName(name);
      if (!converted.ok()) throw CallFailure(converted.error());
      // Both lists grow together, so the same index means the same printer in each. The given name
      // is moved only after its conversion.
      args.request.printers.push_back(std::move(converted.value()));
      args.request.names->push_back(std::move(name));
    }
  }
  // Jobs are watched unless the caller passes false.
  args.request.jobs = jobs.IsUndefined() || jobs.As<Napi::Boolean>().Value();
  args.request.intervalMs =
      interval.IsUndefined()
          ? kDefaultWatchIntervalMs
          : CheckedWatchMs(interval,
                           "options.intervalMs must be an integer from 1 to "
                           "2147483647");
  // Without a timeout the field keeps the value WatchArguments starts with.
  if (!timeout.IsUndefined()) {
    args.timeoutMs = CheckedWatchMs(
        timeout, "options.timeoutMs must be an integer from 1 to 2147483647");
  }
  args.onBatch = info[2].As<Napi::Function>();
  return args;
}

}  // namespace brindlecot
