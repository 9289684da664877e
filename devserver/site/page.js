// The shop's test page: finds the agent on this computer, waits while it is
// still reading, shows its report, and offers the raw JSON for copying,
// downloading and printing.
import { renderReport } from '/tools/system-info/render.js';

const agent = 'http://127.0.0.1:47821';
const pingTimeoutMs = 5000;
const reportTimeoutMs = 20000; // the agent itself waits up to 3.5 s for readiness
const notReadyDelayMs = 1000; // when the report names no retry_after_ms
const absentFirstDelayMs = 3000; // polling while no agent answers, growing to absentMaxDelayMs
const absentMaxDelayMs = 10000;

const $ = (id) => document.getElementById(id);

let raw = ''; // the report exactly as the agent sent it
let report = null;
let timer = 0;
let absentDelay = absentFirstDelayMs;
let generation = 0; // a newer check makes answers of an older one void

function setState(state) {
  const status = $('status');
  status.dataset.state = state;
  for (const p of status.querySelectorAll('.panel')) p.hidden = p.dataset.for !== state;
  const failed = state === 'not-running' || state === 'refused' || state === 'error';
  $('lna-hint').hidden = !failed;
  $('retry-button').hidden = !failed;
  status.hidden = state === 'shown';
  document.body.dataset.state = state;
}

function note(text) {
  $('retry-note').textContent = text;
}

function later(ms, fn) {
  clearTimeout(timer);
  timer = setTimeout(fn, ms);
}

async function fetchWithin(url, ms, init) {
  const ctl = new AbortController();
  const t = setTimeout(() => ctl.abort(), ms);
  try {
    return await fetch(url, { cache: 'no-store', credentials: 'omit', ...init, signal: ctl.signal });
  } finally {
    clearTimeout(t);
  }
}

// A readable request failed. An opaque request to the same address tells an
// agent that refuses this page's origin (it answers, the browser hides the
// answer) from no agent at all (nothing answers).
async function agentAnswersOpaque() {
  try {
    await fetchWithin(`${agent}/v1/ping`, pingTimeoutMs, { mode: 'no-cors' });
    return true;
  } catch {
    return false;
  }
}

async function readJSON(res) {
  const text = await res.text();
  try {
    return { text, json: JSON.parse(text) };
  } catch {
    return { text, json: null };
  }
}

function fail(detail) {
  $('error-detail').textContent = detail;
  setState('error');
}

async function check() {
  const gen = ++generation;
  clearTimeout(timer);
  let ping;
  try {
    const res = await fetchWithin(`${agent}/v1/ping`, pingTimeoutMs);
    ping = await readJSON(res);
    if (gen !== generation) return;
    if (!res.ok || !ping.json || ping.json.app !== 'fenwaite-agent') {
      return fail(`HTTP ${res.status}，${ping.text.slice(0, 200)}`);
    }
  } catch {
    const answers = await agentAnswersOpaque();
    if (gen !== generation) return;
    if (answers) {
      setState('refused');
      note('');
      return;
    }
    setState('not-running');
    note(`${Math.round(absentDelay / 1000)} 秒後自動再試。`);
    later(absentDelay, check);
    absentDelay = Math.min(absentDelay * 1.5, absentMaxDelayMs);
    return;
  }
  absentDelay = absentFirstDelayMs;
  if (ping.json.ready !== true) setState('loading');
  await loadReport(gen);
}

async function loadReport(gen) {
  let res;
  let got;
  try {
    res = await fetchWithin(`${agent}/v1/report`, reportTimeoutMs);
    got = await readJSON(res);
  } catch {
    if (gen === generation) later(notReadyDelayMs, check);
    return;
  }
  if (gen !== generation) return;
  if (!res.ok || !got.json || typeof got.json !== 'object' || got.json.app !== 'fenwaite-agent') {
    return fail(`HTTP ${res.status}，${got.text.slice(0, 200)}`);
  }
  if (got.json.ready !== true) {
    setState('loading');
    const wait = Number.isFinite(got.json.retry_after_ms) && got.json.retry_after_ms > 0 ? got.json.retry_after_ms : notReadyDelayMs;
    later(Math.min(wait, 30000), () => loadReport(gen));
    return;
  }
  show(got.text, got.json);
}

function show(text, json) {
  raw = text;
  report = json;
  const out = $('report');
  out.replaceChildren(renderReport(json));
  $('toolbar').hidden = false;
  $('toolbar-note').textContent = '';
  setState('shown');
}

function flash(text) {
  const n = $('toolbar-note');
  n.textContent = text;
  setTimeout(() => {
    if (n.textContent === text) n.textContent = '';
  }, 2500);
}

async function copyRaw() {
  try {
    if (!navigator.clipboard || !window.isSecureContext) throw new Error('no clipboard');
    await navigator.clipboard.writeText(raw);
  } catch {
    // Plain-http pages have no clipboard API: select a hidden text area instead.
    const ta = document.createElement('textarea');
    ta.value = raw;
    ta.setAttribute('readonly', '');
    ta.className = 'offscreen';
    document.body.append(ta);
    ta.select();
    const ok = document.execCommand('copy');
    ta.remove();
    if (!ok) return flash('無法複製，請改用「下載 JSON 檔」');
  }
  flash('已複製');
}

function fileName() {
  const at = report && typeof report.collected_at === 'string' ? report.collected_at : new Date().toISOString();
  return `fenwaite-report-${at.replace(/[^0-9A-Za-z]+/g, '').slice(0, 15)}.json`;
}

function downloadRaw() {
  const url = URL.createObjectURL(new Blob([raw], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName();
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function start() {
  const sample = new URLSearchParams(location.search).get('sample') === '1';
  $('sample-banner').hidden = !sample;
  document.body.classList.toggle('sample', sample);
  $('page-origin').textContent = location.origin;
  $('retry-button').addEventListener('click', () => {
    absentDelay = absentFirstDelayMs;
    setState('connecting');
    check();
  });
  $('reload-button').addEventListener('click', () => {
    setState('connecting');
    check();
  });
  $('copy-button').addEventListener('click', copyRaw);
  $('download-button').addEventListener('click', downloadRaw);
  $('print-button').addEventListener('click', () => window.print());
  setState('connecting');
  check();
}

start();
