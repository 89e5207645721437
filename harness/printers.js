'use strict';
// The printer names every target and rig uses.
module.exports = {
  // The rig's CUPS queue, which feeds the loopback printer.
  LOOPBACK_PRINTER: 'brindlecot-loopback',
  // A registry printer in each Wine prefix whose port always fails.
  FAILING_PRINTER: 'brindlecot-failing-port',
  // A queue of the rig's cupsd that refuses jobs (the cups target's failing
  // printer; made on first use).
  REJECTING_PRINTER: 'brindlecot-rejecting',
  // A name no target has.
  UNKNOWN_PRINTER: 'brindlecot no such printer',
  // The simulator's printer in the script suites.
  SIM_PRINTER: 'brindlecot test printer',
};
