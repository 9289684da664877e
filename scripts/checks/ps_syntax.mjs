// Parses PowerShell scripts with the tree-sitter PowerShell grammar and fails
// on any syntax error. Usage: node --liftoff-only ps_syntax.mjs <modules dir> <file>...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modulesDir, ...files] = process.argv.slice(2);
if (!modulesDir || files.length === 0) {
  console.error('usage: ps_syntax.mjs <node_modules dir> <script.ps1>...');
  process.exit(2);
}
const require = createRequire(join(modulesDir, 'noop.js'));
const { Parser, Language } = await import(
  pathToFileURL(require.resolve('web-tree-sitter')).href);
await Parser.init();
const grammar = await Language.load(
  join(modulesDir, 'tree-sitter-powershell', 'tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(grammar);

let failed = false;
for (const file of files) {
  const tree = parser.parse(readFileSync(file, 'utf8'));
  const problems = [];
  const walk = (node) => {
    if (node.isError || node.isMissing) {
      const p = node.startPosition;
      const what = node.isMissing ? `missing ${node.type}` : 'syntax error';
      problems.push(`${file}:${p.row + 1}:${p.column + 1}: ${what}: ${node.text.slice(0, 60)}`);
      return;
    }
    if (!node.hasError) return;
    for (const child of node.children) walk(child);
  };
  walk(tree.rootNode);
  if (problems.length > 0) {
    failed = true;
    for (const line of problems) console.error(line);
  } else {
    console.log(`ps_syntax: ${file}: ok`);
  }
}
process.exit(failed ? 1 : 0);
