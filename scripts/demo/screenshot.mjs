#!/usr/bin/env node
// Saves a full-page screenshot of the shop's test page once it shows a report
// (or whatever state it settles in after the time limit).
//   node scripts/demo/screenshot.mjs URL OUT.png [seconds]
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(process.env.FV_BROWSER_NODE || path.join(root, 'build/browser'), 'package.json'));
const { chromium } = require('playwright-core');

const [url, out, seconds = '120'] = process.argv.slice(2);
if (!url || !out) {
  process.stderr.write('usage: screenshot.mjs URL OUT.png [seconds]\n');
  process.exit(2);
}
const browser = await chromium.launch({
  executablePath: process.env.FV_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--no-first-run', '--disable-sync'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 }, locale: 'zh-TW' });
  await page.goto(url);
  await page
    .waitForSelector('#status[data-state="shown"]', { state: 'attached', timeout: Number(seconds) * 1000 })
    .catch(() => {});
  const state = await page.getAttribute('#status', 'data-state');
  await page.screenshot({ path: out, fullPage: true });
  process.stdout.write(`${state}\n`);
} catch (e) {
  process.stderr.write(`screenshot: ${e.message.split('\n')[0]}\n`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
