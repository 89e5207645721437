// What libcups hands out, freed with libcups' own calls on every way out of
// a scope.
#pragma once

#include <memory>

#include "spooler/cups/libcups.h"

namespace brindlecot {

struct DestFree {
  const Libcups* cups;
  void operator()(cups_dest_t* dest) const { cups->cupsFreeDests(1, dest); }
};
using OwnedDest = std::unique_ptr<cups_dest_t, DestFree>;

struct DestInfoFree {
  const Libcups* cups;
  void operator()(cups_dinfo_t* info) const { cups->cupsFreeDestInfo(info); }
};
using OwnedDestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

struct IppFree {
  const Libcups* cups;
  void operator()(ipp_t* message) const { cups->ippDelete(message); }
};
using OwnedIpp = std::unique_ptr<ipp_t, IppFree>;

}  // namespace brindlecot
