/*
 * Turns the results of the printer queries into plain script values. Each function builds new
 * objects in the environment it is given, so it has to run on that environment's script thread,
 * after the spooler call is done. The property names set here are what script reads: renaming one
 * changes the module's interface.
 */
#include "binding/printer_values.h"

namespace brindlecot {
namespace {

// Keeps the order of the words; an empty list gives an empty array, not null.
Napi::Array WordsValue(Napi::Env env, const std::vector<std::string>& words) {
  Napi::Array array = Napi::Array::New(env, words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    // Array elements are set by a 32-bit index, hence the cast from size_t.
    array.Set(static_cast<uint32_t>(i), Napi::String::New(env, words[i]));
  }
  return array;
}

}  // namespace

Napi::Value PrinterListValue(Napi::Env env,
                             const std::vector<PrinterEntry>& list) {
  Napi::Array array = Napi::Array::New(env, list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    Napi::Object printer = Napi::Object::New(env);
    printer.Set("name", Napi::String::New(env, list[i].name));
    printer.Set("isDefault", Napi::Boolean::New(env, list[i].isDefault));
    printer.Set("isNetwork", Napi::Boolean::New(env, list[i].isNetwork));
    array.Set(static_cast<uint32_t>(i), printer);
  }
  return array;
}

Napi::Value DefaultPrinterValue(Napi::Env env,
                                const std::optional<std::string>& name) {
  // No default printer is an ordinary answer here, told apart from a name by null.
  if (!name) return env.Null();
  return Napi::String::New(env, *name);
}

Napi::Value PrinterInfoValue(Napi::Env env, const PrinterDetails& details) {
  Napi::Object info = Napi::Object::New(env);
  info.Set("name", Napi::String::New(env, details.name));
  info.Set("driverName", Napi::String::New(env, details.driverName));
  // An absent version becomes null, so script can tell it from a version of 0. The explicit
  // Napi::Value gives both arms one type.
  info.Set("driverVersion",
           details.driverVersion
               ? Napi::Value(Napi::Number::New(env, *details.driverVersion))
               : env.Null());
  info.Set("datatype", Napi::String::New(env, details.datatype));
  info.Set("portName", Napi::String::New(env, details.portName));
  info.Set("isNetwork", Napi::Boolean::New(env, details.isNetwork));
  info.Set("isDefault", Napi::Boolean::New(env, details.isDefault));
  info.Set("status", WordsValue(env, details.status));
  info.Set("jobs", Napi::Number::New(env, details.jobs));
  info.Set("message", details.message ? Napi::Value(Napi::String::New(
                                            env, *details.message))
                                      : env.Null());
  info.Set("documentFormats", WordsValue(env, details.documentFormats));
  return info;
}

}  // namespace brindlecot
