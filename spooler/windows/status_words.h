// The words for a Windows status bit field, shared by jobs and printers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace brindlecot {

// One word per bit set in `status`, in bit order, from a table that names
// the bits from the lowest; bits past the table's end are left out.
template <size_t N>
std::vector<std::string> SetBitWords(DWORD status,
                                     const char* const (&words)[N]) {
  std::vector<std::string> set;
  for (size_t bit = 0; bit < N; ++bit) {
    if (status & (DWORD{1} << bit)) set.emplace_back(words[bit]);
  }
  return set;
}

}  // namespace brindlecot
