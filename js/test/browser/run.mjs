// The worked examples in a real browser: serves index.html and the
// installed package from 127.0.0.1, opens the page in headless Chromium
// through playwright-core, compares what the page computed, and saves a
// screenshot. Usage: node run.mjs PACKAGE_DIR SCREENSHOT (playwright-core
// resolved from the working directory; chromium from PATH, or CHROMIUM).
import { createReadStream, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, extname, join, resolve } from 'node:path';

import { workedExamples } from '../support.mjs';

const [packageDir, screenshot] = process.argv.slice(2);
const { chromium } = createRequire(join(process.cwd(), 'x.js'))('playwright-core');
const pageDir = new URL('.', import.meta.url).pathname;
const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };

const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  const file = path.startsWith('/quorvane/')
    ? resolve(packageDir, path.slice('/quorvane/'.length))
    : resolve(pageDir, path === '/' ? 'index.html' : path.slice(1));
  const inside = file.startsWith(resolve(packageDir) + '/') || file.startsWith(pageDir);
  if (!inside || !existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
  createReadStream(file).pipe(response);
});
await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
const url = `http://127.0.0.1:${server.address().port}/`;

// The browser on PATH (or CHROMIUM); never one downloaded for playwright.
const executable = process.env.CHROMIUM ||
  (process.env.PATH || '').split(delimiter).map((d) => join(d, 'chromium')).find((f) => existsSync(f));
if (!executable) throw new Error('browser: no chromium on PATH');

const profile = mkdtempSync(join(tmpdir(), 'quorvane-chromium-'));
let browser;
try {
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: executable,
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => typeof window.codeExamples === 'function');
  const examples = workedExamples();
  const results = [];
  // The module load() chooses (SIMD128 in any current Chromium), then the scalar one.
  for (const options of [undefined, { simd: false }]) {
    const result = await page.evaluate(([e, o]) => window.codeExamples(e, o), [examples, options]);
    const wrong = examples.filter((e, i) => result.got[i] !== e.code ||
      result.batch.some((c, j) => j % examples.length === i && c !== `000000${e.code.slice(6)}`));
    if (wrong.length) errors.push(`${result.engine}: wrong codes for ${JSON.stringify(wrong)}; got ${JSON.stringify(result)}`);
    results.push(result.engine);
  }
  await page.screenshot({ path: screenshot, fullPage: true });
  if (errors.length) {
    console.error(`browser: ${errors.join('; ')}`);
    process.exitCode = 1;
  } else {
    console.log(`browser: ${examples.length} worked examples right in Chromium ${browser.browser()?.version() ?? ''} ` +
      `(${results.join(', ')}); ${screenshot}`);
  }
} finally {
  await browser?.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}
