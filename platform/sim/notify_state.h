// Internal to the simulator: what the rest of it tells the change
// notification handles (platform/sim/notify.cc) when a printer or a job
// changes. Each takes the simulator's lock, held.
#pragma once

#include <windows.h>

#include "platform/sim/sim_state.h"

namespace spoolersim::detail {

// The printer was added, changed or deleted: PRINTER_CHANGE_ADD_PRINTER,
// _SET_PRINTER or _DELETE_PRINTER.
void NotifyPrinter(const Lock& lock, const Printer& printer, DWORD change);
// The job was added, changed or deleted: PRINTER_CHANGE_ADD_JOB, _SET_JOB
// or _DELETE_JOB.
void NotifyJob(const Lock& lock, const Job& job, DWORD change);
// The printer or server handle is being closed: the change handles made on
// it can no longer be read.
void ForgetWatched(const Lock& lock, const HandleRecord* handle);

}  // namespace spoolersim::detail
