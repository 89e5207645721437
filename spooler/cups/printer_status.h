// A CUPS queue's state in the words GetPrinterInfo reports, the same words as
// on Windows where one fits.
#pragma once

#include <string>
#include <vector>

namespace brindlecot {

// From the queue's printer-state (3 idle, 4 processing, 5 stopped), its
// printer-state-reasons and printer-is-accepting-jobs:
//   stopped queue              'paused'
//   processing                 'printing'
//   not accepting jobs         'not-accepting'
//   media-empty                'paper-out'
//   media-jam                  'paper-jam'
//   offline                    'offline'
//   any other reason           its keyword (toner-low, door-open, ...)
//   none                       nothing
// Reasons lose their -error, -warning or -report suffix first.
// Each word appears once, in that order: state, reasons, then
// 'not-accepting'.
std::vector<std::string> StatusWords(int printerState,
                                     const std::vector<std::string>& reasons,
                                     bool acceptingJobs);

}  // namespace brindlecot
