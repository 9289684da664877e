// Fails when a product source (under the given src folder) appears in the
// fuzz tree's compile commands without libFuzzer's coverage instrumentation
// (-fsanitize=fuzzer or fuzzer-no-link, not switched off again later).
// Usage: node fuzz_instrumented.mjs <compile_commands.json> <src dir>
import { readFileSync } from 'node:fs';
import { resolve, sep } from 'node:path';

const [dbPath, srcDir] = process.argv.slice(2);
if (!dbPath || !srcDir) {
  console.error('usage: fuzz_instrumented.mjs <compile_commands.json> <src dir>');
  process.exit(2);
}
const src = resolve(srcDir) + sep;
const entries = JSON.parse(readFileSync(dbPath, 'utf8'));

const instrumented = (args) => {
  let on = false;
  for (const a of args) {
    const m = /^-f(no-)?sanitize=(.*)$/.exec(a);
    if (!m) continue;
    const kinds = m[2].split(',');
    if (kinds.includes('fuzzer') || kinds.includes('fuzzer-no-link')) on = !m[1];
  }
  return on;
};

let product = 0;
const bare = [];
for (const e of entries) {
  const file = resolve(e.directory, e.file);
  if (!file.startsWith(src)) continue;
  product++;
  const args = e.arguments ?? e.command.split(/\s+/);
  if (!instrumented(args)) bare.push(file.slice(src.length));
}
if (product === 0) {
  console.error(`fuzz: no product source from ${src} in ${dbPath}`);
  process.exit(1);
}
if (bare.length > 0) {
  for (const f of bare) console.error(`fuzz: src/${f} is built without fuzzer instrumentation`);
  process.exit(1);
}
console.log(`fuzz: all ${product} product sources in the fuzz tree are instrumented`);
