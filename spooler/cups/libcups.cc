#include "spooler/cups/libcups.h"

#include <dlfcn.h>

#include <memory>

namespace brindlecot {
namespace {

constexpr char kLibrary[] = "libcups.so.2";
constexpr char kUnavailable[] = "CUPS is not available: ";

struct LoadResult {
  std::unique_ptr<Libcups> functions;
  std::string error;  // the loader's text when functions is null
};

// dlerror's text is the thread's latest and is cleared by reading it.
std::string LoaderText() {
  const char* text = dlerror();
  return text != nullptr && *text != '\0' ? text : "unknown loader error";
}

LoadResult Load() {
  LoadResult result;
  // RTLD_LOCAL: libcups's symbols stay out of the host's global namespace.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    result.error = LoaderText();
    return result;
  }
  auto functions = std::make_unique<Libcups>();
  bool complete = true;
#define BRINDLECOT_LIBCUPS_FUNCTION(name)                           \
  if (complete) {                                                   \
    functions->name =                                               \
        reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (functions->name == nullptr) {                               \
      result.error = LoaderText();                                  \
      complete = false;                                             \
    }                                                               \
  }
#include "spooler/cups/libcups_functions.inc"
#undef BRINDLECOT_LIBCUPS_FUNCTION
  if (!complete) {
    dlclose(library);
    return result;
  }
  // Never closed: the functions are used until the process ends.
  result.functions = std::move(functions);
  return result;
}

}  // namespace

const Libcups* LoadLibcups(std::string* errorOut) {
  // A function-local static is made once, and other threads wait for it.
  static const LoadResult loaded = Load();
  if (loaded.functions == nullptr && errorOut != nullptr) {
    *errorOut = kUnavailable + loaded.error;
  }
  return loaded.functions.get();
}

}  // namespace brindlecot
