'use strict';
// A printer that takes no raw data: what tells it, and what to do about it.

const LANGUAGE_HINT = 'the printer wants the bytes in its own language: name it with --format '
  + '(zpl, epl, pcl, ps, pdf, or a MIME type that info lists under formats)';

// The spooler's reasons or message for an ended job say its document format
// was refused (IPP's unsupported-document-format, document-format-error;
// "Unable to process job with format ...").
const formatRefused = (job) =>
  job.reasons.some((reason) => /format/i.test(reason)) || /\bformat\b/i.test(job.message ?? '');

module.exports = { LANGUAGE_HINT, formatRefused };
