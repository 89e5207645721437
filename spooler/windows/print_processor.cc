#include "spooler/windows/print_processor.h"

#include <winspool.h>

#include "spooler/windows/spooler_text.h"

namespace brindlecot {
namespace {

std::wstring ServerOf(const std::wstring& printerName) {
  if (printerName.rfind(L"\\\\", 0) != 0) return L"";
  return printerName.substr(0, printerName.find(L'\\', 2));
}

}  // namespace

bool ProcessorDatatypes(const std::wstring& printerName, LPCWSTR processor,
                        std::vector<std::string>* datatypes, DWORD* code) {
  datatypes->clear();
  if (processor == nullptr || *processor == L'\0') return true;
  std::wstring server = ServerOf(printerName);
  std::wstring name = processor;
  LPWSTR serverArg = server.empty() ? nullptr : &server[0];
  std::vector<BYTE> buffer;
  DWORD needed = 0;
  DWORD returned = 0;
  // The list may grow between the size query and the fill: ask again, a
  // few times. Wine leaves another code than ERROR_INSUFFICIENT_BUFFER
  // with the size it needs: the size is what counts.
  for (int tries = 0;; ++tries) {
    BYTE* data = buffer.empty() ? nullptr : buffer.data();
    if (EnumPrintProcessorDatatypesW(serverArg, &name[0], 1, data,
                                     static_cast<DWORD>(buffer.size()), &needed,
                                     &returned)) {
      break;
    }
    DWORD failed = GetLastError();
    if (needed <= buffer.size() || tries == 3) {
      *code = failed;
      return false;
    }
    buffer.resize(needed);
  }
  if (buffer.empty()) returned = 0;
  const auto* records = reinterpret_cast<const DATATYPES_INFO_1W*>(
      buffer.empty() ? nullptr : buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    datatypes->push_back(SpoolerText(records[i].pName));
  }
  return true;
}

}  // namespace brindlecot
