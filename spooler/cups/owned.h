// An IPP message libcups hands out, freed with libcups' own call on every
// way out of a scope.
#pragma once

#include <memory>

#include "spooler/cups/libcups.h"

namespace brindlecot {

struct IppFree {
  const Libcups* cups;
  void operator()(ipp_t* message) const { cups->ippDelete(message); }
};
using OwnedIpp = std::unique_ptr<ipp_t, IppFree>;

}  // namespace brindlecot
