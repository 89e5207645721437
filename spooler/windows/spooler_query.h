// The spooler's two-call pattern: ask for the size, then fill a buffer of
// that size. What is described can grow in between (a printer added), so the
// fill is retried with the new size, a bounded number of times.
#pragma once

#include <windows.h>

#include <vector>

namespace brindlecot {

constexpr int kSpoolerQueryAttempts = 5;

// Calls query(buffer, size, &needed) first without a buffer, then with one of
// the size the spooler asked for, until it succeeds. Sizes count the buffer's
// elements (bytes, or characters for a wide string). False leaves the failed
// call's last-error code in *code, read at once after it.
template <typename Buffer, typename Query>
bool QueryGrowing(Buffer* buffer, DWORD* code, Query query) {
  buffer->clear();
  for (int attempt = 0; attempt < kSpoolerQueryAttempts; ++attempt) {
    DWORD needed = 0;
    if (query(buffer->empty() ? nullptr : buffer->data(),
              static_cast<DWORD>(buffer->size()), &needed)) {
      return true;
    }
    *code = GetLastError();
    // A spooler that asks for no more than it was given would loop forever.
    if (*code != ERROR_INSUFFICIENT_BUFFER || needed <= buffer->size()) {
      return false;
    }
    buffer->assign(needed, 0);
  }
  return false;
}

}  // namespace brindlecot
