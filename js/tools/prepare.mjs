// Before npm pack: checks that the package's version is the library's
// (include/quorvane_version.h) and that the wasm build has put both
// modules here; copies the project's LICENSE and writes the CommonJS entry
// from the ES module.
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';

const here = new URL('../', import.meta.url);
const header = readFileSync(new URL('../include/quorvane_version.h', here), 'utf8');
const version = /#define QUORVANE_VERSION_STRING "([^"]+)"/.exec(header)?.[1];
const pkg = JSON.parse(readFileSync(new URL('package.json', here), 'utf8'));
if (pkg.version !== version) {
  console.error(`js/package.json has version ${pkg.version}, the library ${version}: set it to ${version}`);
  process.exit(1);
}
for (const file of ['quorvane.wasm', 'quorvane-simd.wasm']) {
  if (!existsSync(new URL(file, here))) {
    console.error(`js/${file} is missing: build it first (cmake --preset wasm && cmake --build --preset wasm)`);
    process.exit(1);
  }
}

copyFileSync(new URL('../LICENSE', here), new URL('LICENSE', here));

// The ES module with its exports as the CommonJS module's; import.meta.url
// becomes this file's own URL.
const source = readFileSync(new URL('quorvane.mjs', here), 'utf8');
const names = [...source.matchAll(/^export (?:async )?function (\w+)/gm)].map((m) => m[1]);
const body = source
  .replace(/^export (async )?function /gm, '$1function ')
  .replaceAll('import.meta.url', "require('node:url').pathToFileURL(__filename)");
if (/^\s*(import|export)\b/m.test(body)) {
  console.error('js/quorvane.mjs has an import or export that the CommonJS entry cannot take');
  process.exit(1);
}
writeFileSync(new URL('quorvane.cjs', here),
  `// Written by tools/prepare.mjs from quorvane.mjs: edit that file.\n'use strict';\n${body}\n` +
  `module.exports = { ${names.join(', ')} };\n`);
