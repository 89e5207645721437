// ES module declarations: the same functions as named exports, and the
// module object as the default export.
import * as brindlecot from './index.js';

export * from './index.js';
export default brindlecot;
