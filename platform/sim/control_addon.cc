// spooler_sim.node: the simulator's controls for script-level tests. Loaded
// next to brindlecot.node in the same process, it shares the simulator with
// it. Never shipped.
#include <dlfcn.h>
#include <malloc.h>
#include <napi.h>
#include <winspool.h>

#include <optional>
#include <stdexcept>

#include "platform/sim/sim_control.h"

namespace {

// UTF-16 from script, one unit per wchar_t, as the Windows code expects.
std::wstring ToWide(const Napi::Value& value) {
  // As<> does not convert, so the value should be a string already. A character outside the basic
  // plane arrives as two surrogates and stays two elements.
  std::u16string units = value.As<Napi::String>().Utf16Value();
  return std::wstring(units.begin(), units.end());
}

Napi::String FromWide(Napi::Env env, const std::wstring& text) {
  std::u16string units;
  // The narrowing loses nothing as long as each element holds one UTF-16 unit, as ToWide produces:
  // 0xD83D 0xDE00 comes back as the same pair.
  for (wchar_t unit : text) units.push_back(static_cast<char16_t>(unit));
  return Napi::String::New(env, units);
}

std::string FunctionName(const Napi::CallbackInfo& info) {
  // Checks the type only. Whether the simulator has such a function is decided by the control that
  // receives the name, and reported through Refusing.
  if (!info[0].IsString()) {
    throw Napi::TypeError::New(info.Env(), "function name expected");
  }
  return info[0].As<Napi::String>().Utf8Value();
}

uint32_t OptionalNumber(const Napi::Value& options, const char* key,
                        uint32_t fallback) {
  // A missing options argument, a missing key and a value of another type all give the fallback,
  // so a misspelt key is not reported. Numbers are reduced to 32 bits: -1 becomes 4294967295.
  if (!options.IsObject()) return fallback;
  Napi::Value value = options.As<Napi::Object>().Get(key);
  return value.IsNumber() ? value.As<Napi::Number>().Uint32Value() : fallback;
}

Napi::Value Reset(const Napi::CallbackInfo& info) {
  spoolersim::Reset();
  return info.Env().Undefined();
}

// The simulator refuses what it cannot honour with std::invalid_argument;
// the script sees it as an Error.
template <typename Body>
Napi::Value Refusing(Napi::Env env, Body&& body) {
  // Runs the body before returning, so lambdas may capture the caller's locals by reference. Just
  // std::invalid_argument is translated; a Napi::Error raised while converting arguments passes
  // through as it is. The result is undefined, so a control with an answer writes it to a captured
  // variable.
  try {
    body();
  } catch (const std::invalid_argument& e) {
    throw Napi::Error::New(env, e.what());
  }
  return env.Undefined();
}

std::optional<std::wstring> OptionalText(const Napi::Value& options,
                                         const char* key) {
  if (!options.IsObject()) return std::nullopt;
  Napi::Value value = options.As<Napi::Object>().Get(key);
  // An empty string counts as given and comes back as an empty text, distinct from nullopt.
  if (!value.IsString()) return std::nullopt;
  return ToWide(value);
}

// { driverVersion, keep, driverName, port, status, attributes, jobs,
//   driverRecordSize, server, shared, printProcessor }, each optional; `shared`
//   sets or clears PRINTER_ATTRIBUTE_SHARED in the attributes.
spoolersim::PrinterOptions PrinterOptionsOf(const Napi::Value& options) {
  spoolersim::PrinterOptions parsed;
  // Each default is the value the fresh struct already holds, so the defaults are kept in one
  // place, in PrinterOptions.
  parsed.driverVersion =
      OptionalNumber(options, "driverVersion", parsed.driverVersion);
  parsed.status = OptionalNumber(options, "status", parsed.status);
  parsed.attributes = OptionalNumber(options, "attributes", parsed.attributes);
  parsed.jobs = OptionalNumber(options, "jobs", parsed.jobs);
  if (auto text = OptionalText(options, "driverName"))
    parsed.driverName = *text;
  if (auto text = OptionalText(options, "port")) parsed.port = *text;
  if (auto text = OptionalText(options, "server")) parsed.server = *text;
  if (auto text = OptionalText(options, "printProcessor")) {
    parsed.printProcessor = *text;
  }
  if (options.IsObject()) {
    Napi::Object object = options.As<Napi::Object>();
    Napi::Value shared = object.Get("shared");
    if (shared.IsBoolean()) {
      // Applied after attributes has been read, so it changes one bit of whatever was given: 0x40
      // with shared true becomes 0x48, and 0x48 with shared false becomes 0x40. Without a boolean
      // the bit stays as it was.
      parsed.attributes = shared.As<Napi::Boolean>().Value()
                              ? parsed.attributes | PRINTER_ATTRIBUTE_SHARED
                              : parsed.attributes & ~PRINTER_ATTRIBUTE_SHARED;
    }
    Napi::Value keep = object.Get("keep");
    if (keep.IsBoolean()) parsed.keep = keep.As<Napi::Boolean>().Value();
    Napi::Value recordSize = object.Get("driverRecordSize");
    // Set only for a number, so that an absent size leaves the member as PrinterOptions made it.
    if (recordSize.IsNumber()) {
      parsed.driverRecordSize = recordSize.As<Napi::Number>().Uint32Value();
    }
  }
  return parsed;
}

// addPrinter(name, options); with `server`, the printer \\server\name.
Napi::Value AddPrinter(const Napi::CallbackInfo& info) {
  return Refusing(info.Env(), [&] {
    spoolersim::AddPrinter(ToWide(info[0]), PrinterOptionsOf(info[1]));
  });
}

// addServer(name): name with or without the leading backslashes.
Napi::Value AddServer(const Napi::CallbackInfo& info) {
  if (!info[0].IsString()) {
    throw Napi::TypeError::New(info.Env(), "server name expected");
  }
  return Refusing(info.Env(), [&] { spoolersim::AddServer(ToWide(info[0])); });
}

// setDefault(name | null)
Napi::Value SetDefault(const Napi::CallbackInfo& info) {
  std::optional<std::wstring> name;
  // Anything but a string, not just null, leaves the name empty and so removes the default
  // printer.
  if (info[0].IsString()) name = ToWide(info[0]);
  spoolersim::SetDefault(name);
  return info.Env().Undefined();
}

// addPrinterDuring(function, name, options, { skip })
Napi::Value AddPrinterDuring(const Napi::CallbackInfo& info) {
  // Read outside Refusing, because a wrong argument type is a TypeError while an unknown function
  // is a plain Error.
  std::string function = FunctionName(info);
  return Refusing(info.Env(), [&] {
    spoolersim::AddPrinterDuring(function, ToWide(info[1]),
                                 PrinterOptionsOf(info[2]),
                                 OptionalNumber(info[3], "skip", 0));
  });
}

Napi::Value FailNext(const Napi::CallbackInfo& info) {
  std::string function = FunctionName(info);
  return Refusing(info.Env(), [&] {
    // failNext(function, code, { skip, count }): by default the next call alone fails. With skip 1
    // and count 2 the next call goes through and the two after it fail.
    spoolersim::FailNext(function, info[1].As<Napi::Number>().Uint32Value(),
                         OptionalNumber(info[2], "skip", 0),
                         OptionalNumber(info[2], "count", 1));
  });
}

Napi::Value ThrowNext(const Napi::CallbackInfo& info) {
  std::string function = FunctionName(info);
  return Refusing(info.Env(), [&] {
    // throwNext(function, { skip }): affects a single call; there is no count.
    spoolersim::ThrowNext(function, OptionalNumber(info[1], "skip", 0));
  });
}

Napi::Value ShortWrite(const Napi::CallbackInfo& info) {
  // shortWrite(count): the counts are queued, so several calls in a row set up several short
  // writes.
  spoolersim::ShortWrite(info[0].As<Napi::Number>().Uint32Value());
  return info.Env().Undefined();
}

Napi::Value Delay(const Napi::CallbackInfo& info) {
  std::string function = FunctionName(info);
  return Refusing(info.Env(), [&] {
    // delay(function, ms): stays in force for the function until it is set to 0 or the simulator
    // is reset.
    spoolersim::Delay(function, info[1].As<Napi::Number>().Uint32Value());
  });
}

// blockCalls(function, { count }): without a count, every call until
// releaseCalls.
Napi::Value BlockCalls(const Napi::CallbackInfo& info) {
  std::string function = FunctionName(info);
  // Left empty when no numeric count is given, which means no limit. A default of 0 could not be
  // told from a count of 0.
  std::optional<unsigned> count;
  if (info[1].IsObject()) {
    Napi::Value value = info[1].As<Napi::Object>().Get("count");
    if (value.IsNumber()) count = value.As<Napi::Number>().Uint32Value();
  }
  return Refusing(info.Env(), [&] { spoolersim::BlockCalls(function, count); });
}

Napi::Value BlockedCount(const Napi::CallbackInfo& info) {
  std::string function = FunctionName(info);
  unsigned count = 0;
  // The undefined that Refusing returns is dropped. For an unknown function the exception leaves
  // from here, so the 0 set above is not returned as an answer.
  Refusing(info.Env(), [&] { count = spoolersim::BlockedCount(function); });
  return Napi::Number::New(info.Env(), count);
}

// awaitBlocked(function, count, { timeoutMs }): holds the script thread
// until `count` threads are stopped in the function (the calls must be on
// their threads already); false when timeoutMs (default 10000) passed first.
Napi::Value AwaitBlocked(const Napi::CallbackInfo& info) {
  std::string function = FunctionName(info);
  uint32_t count = info[1].As<Napi::Number>().Uint32Value();
  uint32_t timeoutMs = OptionalNumber(info[2], "timeoutMs", 10000);
  // Stays false on a timeout, which is an ordinary result for the script to check and raises no
  // error.
  bool reached = false;
  Refusing(info.Env(), [&] {
    reached = spoolersim::AwaitBlocked(function, count, timeoutMs);
  });
  return Napi::Boolean::New(info.Env(), reached);
}

// releaseCalls(function?): without a name, every function's.
Napi::Value ReleaseCalls(const Napi::CallbackInfo& info) {
  std::optional<std::string> function;
  // An explicit undefined counts as no name. Other non-strings, null included, go to FunctionName
  // and raise a TypeError, so a wrong argument does not release every function by mistake.
  if (info.Length() > 0 && !info[0].IsUndefined()) {
    function = FunctionName(info);
  }
  return Refusing(info.Env(), [&] { spoolersim::ReleaseCalls(function); });
}

Napi::Value SetMessage(const Napi::CallbackInfo& info) {
  std::optional<std::wstring> text;
  // setMessage(code, text): without a string the code is overridden with no text at all. It does
  // not restore the usual message; reset() drops the overrides.
  if (info[1].IsString()) text = ToWide(info[1]);
  spoolersim::SetMessage(info[0].As<Napi::Number>().Uint32Value(), text);
  return info.Env().Undefined();
}

std::string OptionalFunction(const Napi::Value& options) {
  // The empty string stands for no function, and the simulator then makes the change at once. An
  // empty `during` from the script therefore has the same effect as leaving it out.
  if (!options.IsObject()) return "";
  Napi::Value value = options.As<Napi::Object>().Get("during");
  return value.IsString() ? value.As<Napi::String>().Utf8Value() : "";
}

// setJobStatus(id, bits, { pStatus, during, skip }): pStatus a string or
// absent (none); without `during` the change is made now.
Napi::Value SetJobStatus(const Napi::CallbackInfo& info) {
  DWORD id = info[0].As<Napi::Number>().Uint32Value();
  DWORD bits = info[1].As<Napi::Number>().Uint32Value();
  return Refusing(info.Env(), [&] {
    // skip matters just when `during` names a function: { during: "GetJobW", skip: 1 } holds the
    // change back until the second GetJobW from now.
    spoolersim::SetJobStatus(id, bits, OptionalText(info[2], "pStatus"),
                             OptionalFunction(info[2]),
                             OptionalNumber(info[2], "skip", 0));
  });
}

// removeJob(id, { during, skip })
Napi::Value RemoveJob(const Napi::CallbackInfo& info) {
  DWORD id = info[0].As<Napi::Number>().Uint32Value();
  return Refusing(info.Env(), [&] {
    // Takes its options from the second argument, since a removal has no status bits.
    spoolersim::RemoveJob(id, OptionalFunction(info[1]),
                          OptionalNumber(info[1], "skip", 0));
  });
}

// setPrinterStatus(name, bits, { attributes, quiet }): the change handles
// watching it learn of it unless `quiet`.
Napi::Value SetPrinterStatus(const Napi::CallbackInfo& info) {
  // Kept empty unless a number is given, so that leaving attributes out can be told from setting
  // them to 0.
  std::optional<DWORD> attributes;
  bool quiet = false;
  if (info[2].IsObject()) {
    Napi::Object options = info[2].As<Napi::Object>();
    Napi::Value given = options.Get("attributes");
    if (given.IsNumber()) attributes = given.As<Napi::Number>().Uint32Value();
    Napi::Value silent = options.Get("quiet");
    // Requires the boolean true; a truthy value such as 1 does not make the change quiet.
    quiet = silent.IsBoolean() && silent.As<Napi::Boolean>().Value();
  }
  return Refusing(info.Env(), [&] {
    spoolersim::SetPrinterStatus(ToWide(info[0]),
                                 info[1].As<Napi::Number>().Uint32Value(),
                                 attributes, quiet);
  });
}

// removePrinter(name)
Napi::Value RemovePrinter(const Napi::CallbackInfo& info) {
  return Refusing(info.Env(),
                  [&] { spoolersim::RemovePrinter(ToWide(info[0])); });
}

Napi::Value DiscardNext(const Napi::CallbackInfo& info) {
  spoolersim::DiscardNext();
  return info.Env().Undefined();
}

// wakeWithoutInfo(name?): without a name, every change handle.
Napi::Value WakeWithoutInfo(const Napi::CallbackInfo& info) {
  std::optional<std::wstring> printer;
  if (info[0].IsString()) printer = ToWide(info[0]);
  spoolersim::WakeWithoutInfo(printer);
  return info.Env().Undefined();
}

// -> { changes, events, infos }: what is open of the change notifications.
Napi::Value OpenNotifications(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // The three counts come from one call and are taken before any script object is made.
  spoolersim::NotificationCounts counts = spoolersim::OpenNotifications();
  Napi::Object open = Napi::Object::New(env);
  // Script numbers are doubles, so a size_t goes through one; counts are exact up to 2^53.
  open.Set("changes",
           Napi::Number::New(env, static_cast<double>(counts.changes)));
  open.Set("events",
           Napi::Number::New(env, static_cast<double>(counts.events)));
  open.Set("infos", Napi::Number::New(env, static_cast<double>(counts.infos)));
  return open;
}

Napi::Array Strings(Napi::Env env, const std::vector<std::string>& names) {
  Napi::Array array = Napi::Array::New(env, names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // Array indexes in N-API are 32 bits, hence the cast from size_t.
    array.Set(static_cast<uint32_t>(i), Napi::String::New(env, names[i]));
  }
  return array;
}

Napi::Value Calls(const Napi::CallbackInfo& info) {
  return Strings(info.Env(), spoolersim::Calls());
}

Napi::Value KernelCalls(const Napi::CallbackInfo& info) {
  return Strings(info.Env(), spoolersim::KernelCalls());
}

Napi::Value SimulatedCalls(const Napi::CallbackInfo& info) {
  // The names that the controls taking a function accept, so a test can loop over them without
  // keeping its own list.
  return Strings(info.Env(), spoolersim::SimulatedCalls());
}

// Every OpenPrinterW with what it was given: { printer, datatype, access },
// null where no defaults (or no datatype) were passed.
Napi::Value ClearJournal(const Napi::CallbackInfo& info) {
  // Clears the lists behind calls(), kernelCalls() and opens(). Jobs, open handles and pending
  // faults are not affected.
  spoolersim::ClearJournal();
  return info.Env().Undefined();
}

Napi::Value Opens(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // A copy, so opens made on other threads while the array is being built do not disturb the loop.
  std::vector<spoolersim::Open> opens = spoolersim::Opens();
  Napi::Array array = Napi::Array::New(env, opens.size());
  for (size_t i = 0; i < opens.size(); ++i) {
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("printer", FromWide(env, opens[i].printer));
    // Null stands for a datatype that was not passed; one passed as an empty string shows as "".
    // The access below follows the same rule, so a requested 0 is not null.
    entry.Set("datatype", opens[i].datatype
                              ? Napi::Value(FromWide(env, *opens[i].datatype))
                              : env.Null());
    entry.Set("access", opens[i].access ? Napi::Value(Napi::Number::New(
                                              env, *opens[i].access))
                                        : env.Null());
    array.Set(static_cast<uint32_t>(i), entry);
  }
  return array;
}

Napi::Value Jobs(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::vector<spoolersim::Job> jobs = spoolersim::Jobs();
  Napi::Array array = Napi::Array::New(env, jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    const spoolersim::Job& job = jobs[i];
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("id", Napi::Number::New(env, job.id));
    entry.Set("printer", FromWide(env, job.printer));
    entry.Set("docName", FromWide(env, job.docName));
    entry.Set("datatype", FromWide(env, job.datatype));
    // The bytes must be copied, because the jobs vector is destroyed on return while the script
    // may keep the buffer.
    entry.Set("data", Napi::Buffer<uint8_t>::Copy(env, job.data.data(),
                                                  job.data.size()));
    entry.Set("size", Napi::Number::New(env, static_cast<double>(job.size)));
    // Sixteen hex digits and the terminator. The checksum goes out as text because a script number
    // holds 53 bits exactly, not 64; the zero padding keeps the length fixed, so 255 reads
    // 00000000000000ff.
    char checksum[17];
    snprintf(checksum, sizeof checksum, "%016llx",
             static_cast<unsigned long long>(job.checksum));
    entry.Set("checksum", Napi::String::New(env, checksum));
    Napi::Array writes = Napi::Array::New(env, job.writeSizes.size());
    // One entry per recorded write, in the job's order, so a test can see how the data was split
    // up as well as its total.
    for (size_t w = 0; w < job.writeSizes.size(); ++w) {
      writes.Set(
          static_cast<uint32_t>(w),
          Napi::Number::New(env, static_cast<double>(job.writeSizes[w])));
    }
    entry.Set("writeSizes", writes);
    entry.Set("ended", Napi::Boolean::New(env, job.ended));
    entry.Set("aborted", Napi::Boolean::New(env, job.aborted));
    entry.Set("canceled", Napi::Boolean::New(env, job.canceled));
    entry.Set("queued", Napi::Boolean::New(env, job.queued));
    entry.Set("status", Napi::Number::New(env, job.status));
    // Null when the job has no status text, distinct from an empty one.
    entry.Set("statusText", job.statusText
                                ? Napi::Value(FromWide(env, *job.statusText))
                                : env.Null());
    array.Set(static_cast<uint32_t>(i), entry);
  }
  return array;
}

Napi::Value OpenHandles(const Napi::CallbackInfo& info) {
  // Handles survive reset(), so compare with a count taken earlier instead of expecting zero after
  // a reset.
  return Napi::Number::New(info.Env(),
                           static_cast<double>(spoolersim::OpenHandles()));
}

Napi::Value OpenMessageBuffers(const Napi::CallbackInfo& info) {
  return Napi::Number::New(
      info.Env(), static_cast<double>(spoolersim::OpenMessageBuffers()));
}

// What a module file's node_api_module_get_api_version_v1 answers, asked the
// way the host asks it.
Napi::Value ApiVersionOf(const Napi::CallbackInfo& info) {
  std::string path = info[0].As<Napi::String>().Utf8Value();
  // RTLD_NOW makes unresolved symbols fail here, where dlerror can explain them, and RTLD_LOCAL
  // keeps the module's symbols from serving later loads. Loading also runs the module's static
  // initialisers.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw Napi::Error::New(info.Env(), dlerror());
  using VersionFunction = int32_t (*)();
  // A module without the function gives a null pointer here, and the script gets null and no
  // error.
  auto version = reinterpret_cast<VersionFunction>(
      dlsym(module, "node_api_module_get_api_version_v1"));
  // The function has to be called before dlclose, which may unmap its code. If the module was
  // loaded already, dlclose drops just the reference taken above.
  Napi::Value result =
      version ? Napi::Number::New(info.Env(), version()) : info.Env().Null();
  dlclose(module);
  return result;
}

// The process's C heap, for leak checks that RSS alone cannot make (the
// allocator keeps freed pages): bytes in use, and after trimMemory() the
// freed pages go back to the system.
Napi::Value HeapInUse(const Napi::CallbackInfo& info) {
  struct mallinfo2 heap = mallinfo2();
  // Large blocks are mapped on their own and are missing from uordblks, so hblkhd is added.
  // Without it a leaked buffer of several megabytes could go unseen.
  return Napi::Number::New(info.Env(),
                           static_cast<double>(heap.uordblks + heap.hblkhd));
}

Napi::Value TrimMemory(const Napi::CallbackInfo& info) {
  // The argument is the slack to leave at the top of the heap; 0 asks for as much as possible to
  // be released. Call it before measuring RSS, as blocks still in use are not touched.
  malloc_trim(0);
  return info.Env().Undefined();
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  // A new control needs an entry here to be visible to scripts. The shared callback type requires
  // a Napi::Value result, which is why controls with nothing to report return undefined.
  const std::pair<const char*, Napi::Function::Callback> controls[] = {
      {"reset", Reset},
      {"addPrinter", AddPrinter},
      {"failNext", FailNext},
      {"throwNext", ThrowNext},
      {"shortWrite", ShortWrite},
      {"delay", Delay},
      {"setMessage", SetMessage},
      {"calls", Calls},
      {"kernelCalls", KernelCalls},
      {"jobs", Jobs},
      {"openHandles", OpenHandles},
      {"openMessageBuffers", OpenMessageBuffers},
      {"apiVersionOf", ApiVersionOf},
      {"heapInUse", HeapInUse},
      {"trimMemory", TrimMemory},
      {"setDefault", SetDefault},
      {"addPrinterDuring", AddPrinterDuring},
      {"opens", Opens},
      {"clearJournal", ClearJournal},
      {"simulatedCalls", SimulatedCalls},
      {"setJobStatus", SetJobStatus},
      {"removeJob", RemoveJob},
      {"addServer", AddServer},
      {"blockCalls", BlockCalls},
      {"blockedCount", BlockedCount},
      {"awaitBlocked", AwaitBlocked},
      {"releaseCalls", ReleaseCalls},
      {"setPrinterStatus", SetPrinterStatus},
      {"removePrinter", RemovePrinter},
      {"discardNext", DiscardNext},
      {"wakeWithoutInfo", WakeWithoutInfo},
      {"openNotifications", OpenNotifications},
  };
  for (const auto& [name, callback] : controls) {
    // The name is used twice: as the property on exports and as the function's own name, which
    // shows in stack traces.
    exports.Set(name, Napi::Function::New(env, callback, name));
  }
  return exports;
}

}  // namespace

// Stands outside the unnamed namespace because it defines the entry points that the host looks up.
// Init can stay internal, since the macro refers to it from the same file.
NODE_API_MODULE(spooler_sim, Init)
