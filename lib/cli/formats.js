'use strict';
// --format: a MIME media type, or a short name for the common printer languages.

const SHORT_NAMES = {
  zpl: 'application/vnd.zebra-zpl',
  epl: 'application/vnd.eltron-epl',
  pcl: 'application/vnd.hp-pcl',
  ps: 'application/postscript',
  pdf: 'application/pdf',
  raw: null, // no format: the raw job
};

// type/subtype, each a restricted name (RFC 6838 section 4.2).
const NAME = "[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]{0,126}";
const MEDIA_TYPE = new RegExp(`^${NAME}/${NAME}$`);

// The document format to hand to SubmitJob, or null for a raw job; undefined
// when the text is neither a short name nor a media type.
function documentFormat(text) {
  const short = text.toLowerCase();
  if (Object.hasOwn(SHORT_NAMES, short)) return SHORT_NAMES[short];
  return MEDIA_TYPE.test(text) ? text : undefined;
}

module.exports = { SHORT_NAMES, documentFormat };
