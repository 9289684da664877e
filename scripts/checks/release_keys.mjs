// Fails when a release public key in the shipped settings (cmake/settings.cmake)
// belongs to a private key found in the repository: any Ed25519 seed (32 bytes
// as Base64 or hex) in a tracked file under tests/keys or named *.seed, *.key or
// *.private, now or in the history of those files.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';

const git = (...args) => execFileSync('git', args, { encoding: 'utf8', maxBuffer: 1 << 28 });

function publicOf(seed) {
  const der = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]);
  const priv = crypto.createPrivateKey({ key: der, format: 'der', type: 'pkcs8' });
  const spki = crypto.createPublicKey(priv).export({ format: 'der', type: 'spki' });
  return spki.subarray(spki.length - 32).toString('base64');
}

function seedsIn(text) {
  const out = [];
  for (const m of text.matchAll(/[A-Za-z0-9+/]{43}=|\b[0-9a-fA-F]{64}\b/g)) {
    const s = m[0];
    const b = s.length === 64 ? Buffer.from(s, 'hex') : Buffer.from(s, 'base64');
    if (b.length === 32) out.push(b);
  }
  return out;
}

const keyFile = (p) => p.startsWith('tests/keys/') || /\.(seed|key|private)$/.test(p);
const files = git('ls-files').split('\n').filter((p) => p && keyFile(p));
let text = files.map((f) => fs.readFileSync(f, 'utf8')).join('\n');
const histPaths = git('log', '--all', '--format=', '--name-only').split('\n').filter((p) => p && keyFile(p));
if (histPaths.length) text += '\n' + git('log', '--all', '--format=', '-p', '--', ...new Set(histPaths));
const repoPublics = new Set(seedsIn(text).map(publicOf));

const settings = fs.readFileSync('cmake/settings.cmake', 'utf8');
const shipped = {};
for (const name of ['FV_PRODUCTION_RELEASE_KEY', 'FV_DEV_RELEASE_KEY', 'FV_RELEASE_PUBKEY']) {
  const m = new RegExp(`set\\(${name}\\s+"([^"]*)"`).exec(settings);
  if (!m) {
    console.error(`release keys: ${name} not found in cmake/settings.cmake`);
    process.exit(1);
  }
  shipped[name] = m[1];
}
let bad = 0;
for (const [name, value] of Object.entries(shipped)) {
  if (value && repoPublics.has(value)) {
    console.error(`release keys: ${name} (${value}) has its private half in the repository`);
    bad++;
  }
}
if (bad) process.exit(1);
console.log(`release keys: ok (${repoPublics.size} private keys in the repository, none shipped)`);
