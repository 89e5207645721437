// Reference for the benchmark: sends FILE to PRINTER as RAW spooler jobs with
// the same sequence of winspool calls as the module, timing each whole job.
//
//   raw_print.exe PRINTER FILE [REPEAT]
//
// Exit code: 0 all jobs done, 1 a call failed (its name and GetLastError code
// are printed), 2 bad usage or unreadable FILE.
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

bool fail(const char* call, DWORD code) {
  std::printf("%s failed: %lu\n", call, static_cast<unsigned long>(code));
  return false;
}

bool read_file(const wchar_t* path, std::vector<char>& out) {
  FILE* f = _wfopen(path, L"rb");
  if (!f) return false;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.insert(out.end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The driver query goes through a handle of its own, as in the module.
bool query_driver(wchar_t* printer) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults = {const_cast<wchar_t*>(L"RAW"), nullptr,
                                PRINTER_ACCESS_USE};
  if (!OpenPrinterW(printer, &h, &defaults))
    return fail("OpenPrinterW (driver)", GetLastError());
  DWORD needed = 0;
  bool ok = true;
  if (!GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    ok = fail("GetPrinterDriverW (size)", GetLastError());
  } else {
    std::vector<BYTE> info(needed ? needed : 1);
    if (!GetPrinterDriverW(h, nullptr, 2, info.data(), needed, &needed)) {
      ok = fail("GetPrinterDriverW", GetLastError());
    }
  }
  ClosePrinter(h);
  return ok;
}

bool print_once(wchar_t* printer, const std::vector<char>& data) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults = {const_cast<wchar_t*>(L"RAW"), nullptr,
                                PRINTER_ACCESS_USE};
  if (!OpenPrinterW(printer, &h, &defaults))
    return fail("OpenPrinterW", GetLastError());
  bool ok = query_driver(printer);
  if (ok) {
    DOC_INFO_1W doc = {const_cast<wchar_t*>(L"Raw print document"), nullptr,
                       const_cast<wchar_t*>(L"RAW")};
    if (StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)) == 0) {
      ok = fail("StartDocPrinterW", GetLastError());
    } else {
      DWORD written = 0;
      if (!WritePrinter(h, const_cast<char*>(data.data()),
                        static_cast<DWORD>(data.size()), &written)) {
        ok = fail("WritePrinter", GetLastError());
      } else if (written != data.size()) {
        std::printf("WritePrinter short write: %lu of %zu bytes\n",
                    static_cast<unsigned long>(written), data.size());
        ok = false;
      }
      // The document is closed even after a failed write, so the job is not
      // left open.
      if (!EndDocPrinter(h) && ok) ok = fail("EndDocPrinter", GetLastError());
    }
  }
  if (!ClosePrinter(h) && ok) ok = fail("ClosePrinter", GetLastError());
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || argc > 4) {
    std::printf("usage: raw_print.exe PRINTER FILE [REPEAT]\n");
    return 2;
  }
  long repeat = argc == 4 ? std::wcstol(argv[3], nullptr, 10) : 1;
  std::vector<char> data;
  if (repeat < 1 || !read_file(argv[2], data)) {
    std::printf("bad REPEAT or unreadable FILE\n");
    return 2;
  }
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  double total_ms = 0;
  for (long i = 0; i < repeat; ++i) {
    QueryPerformanceCounter(&start);
    if (!print_once(argv[1], data)) return 1;
    QueryPerformanceCounter(&end);
    total_ms += 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                static_cast<double>(freq.QuadPart);
  }
  std::printf("%ld job(s) of %zu bytes, mean %.3f ms per job\n", repeat,
              data.size(), total_ms / repeat);
  return 0;
}
