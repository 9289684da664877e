// Turns a report of the agent into page sections. Every text that comes from
// the report is inserted with textContent (never as HTML), and a value the
// report does not hold is simply left out.

// ---- small DOM helpers ----------------------------------------------------

export function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

export function has(v) {
  return v !== undefined && v !== null && v !== '';
}

const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const list = (v) => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : null);

// 12345 → "12,345"; non-numbers are shown as they are.
export function grouped(v) {
  if (!isNum(v)) return String(v);
  const [i, f] = String(Math.abs(v)).split('.');
  const g = i.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return (v < 0 ? '-' : '') + g + (f ? '.' + f : '');
}

// Up to `digits` decimals, without trailing zeros.
function trim(v, digits) {
  return String(Number(v.toFixed(digits)));
}

function mibText(mb) {
  if (!isNum(mb)) return String(mb);
  return mb >= 1024 ? `${trim(mb / 1024, 1)} GB` : `${grouped(mb)} MB`;
}

function gbText(gb) {
  if (!isNum(gb)) return String(gb);
  return gb >= 1000 ? `${trim(gb / 1000, 2)} TB` : `${grouped(gb)} GB`;
}

function unit(v, u) {
  return isNum(v) ? `${grouped(v)} ${u}` : String(v);
}

function clockText(mhz) {
  if (!isNum(mhz)) return String(mhz);
  return mhz >= 1000 ? `${trim(mhz / 1000, 2)} GHz` : `${trim(mhz, 1)} MHz`;
}

// "PCIe 4.0 x8" → {gen: 4, width: 8}
function parseLink(s) {
  const m = /PCIe\s+(\d+(?:\.\d+)?)\s+x(\d+)/.exec(String(s));
  return m ? { gen: Number(m[1]), width: Number(m[2]) } : null;
}

// "2.5 Gbps" / "100 Mbps" → bits per second
function parseSpeed(s) {
  const m = /^([\d.]+)\s*(G|M)bps$/.exec(String(s).trim());
  return m ? Number(m[1]) * (m[2] === 'G' ? 1e9 : 1e6) : null;
}

// ---- building blocks --------------------------------------------------------

// A definition list that only takes rows whose value is present.
class Facts {
  constructor() {
    this.node = el('dl', 'facts');
  }
  add(label, value, fmt, note) {
    if (!has(value)) return null;
    const dd = el('dd');
    dd.append(el('span', 'v', fmt ? fmt(value) : value));
    if (note) dd.append(note);
    this.node.append(el('dt', null, label), dd);
    return dd;
  }
  get empty() {
    return this.node.childElementCount === 0;
  }
}

function mark(text, level) {
  return el('span', `mark ${level || 'warn'}`, text);
}

function errorNote(text) {
  const p = el('p', 'error-text');
  p.append(el('span', 'error-icon', '!'), el('span', null, text));
  return p;
}

function section(id, title, count) {
  const s = el('section', 'card');
  s.id = `sec-${id}`;
  s.dataset.section = id;
  const h = el('h2', null, title);
  if (count > 1) h.append(el('span', 'count', `${count} 項`));
  s.append(h);
  return s;
}

function item(title, badge) {
  const d = el('div', 'item');
  const h = el('h3', null, title);
  if (badge) h.append(badge);
  d.append(h);
  return d;
}

// ---- sections ---------------------------------------------------------------

const yesNo = (on, yes, no) => (on === true ? yes : on === false ? no : String(on));

function renderSystem(sys) {
  const s = section('system', '系統與韌體');
  const f = new Facts();
  f.add('作業系統', sys.os);
  f.add('主機板', sys.motherboard);
  f.add('BIOS 版本', sys.bios_version);
  f.add('BIOS 日期', sys.bios_date);
  f.add('開機模式', sys.boot_mode);
  f.add('安全開機', sys.secure_boot, (v) => yesNo(v, '已啟用', '未啟用'));
  f.add('TPM', sys.tpm_version, (v) => `版本 ${v}`);
  f.add('系統安裝日期', sys.install_date);
  if (!f.empty) s.append(f.node);
  if (has(sys.error)) s.append(errorNote(sys.error));
  return s;
}

function renderCPU(cpu) {
  const s = section('cpu', '處理器');
  if (has(cpu.name)) s.append(el('p', 'lead', cpu.name));
  const f = new Facts();
  f.add('插槽', cpu.socket);
  if (has(cpu.cores) || has(cpu.threads)) {
    const parts = [];
    if (has(cpu.cores)) parts.push(`${grouped(cpu.cores)} 核心`);
    if (has(cpu.threads)) parts.push(`${grouped(cpu.threads)} 執行緒`);
    f.add('核心數', parts.join('／'));
  }
  f.add('目前時脈', cpu.clock_mhz, clockText);
  f.add('L3 快取', cpu.l3_cache_mb, (v) => (isNum(v) ? `${trim(v, 2)} MB` : String(v)));
  if (!f.empty) s.append(f.node);
  if (has(cpu.error)) s.append(errorNote(cpu.error));
  return s;
}

function renderMemory(mem) {
  const s = section('memory', '記憶體');
  const f = new Facts();
  f.add('總容量', mem.total_mb, mibText);
  if (isNum(mem.used_mb) && isNum(mem.total_mb) && mem.total_mb > 0) {
    f.add('使用中', mem.used_mb, (v) => `${mibText(v)}（${Math.round((v / mem.total_mb) * 100)}%）`);
  } else {
    f.add('使用中', mem.used_mb, mibText);
  }
  f.add('類型', mem.type);
  const mods = list(mem.modules);
  if (has(mem.slots_total)) {
    f.add('插槽', mem.slots_total, (v) => (mods.length ? `已用 ${mods.length}／共 ${grouped(v)} 槽` : `共 ${grouped(v)} 槽`));
  }
  f.add('最大支援容量', mem.max_capacity_gb, (v) => unit(v, 'GB'));
  if (!f.empty) s.append(f.node);
  if (mods.length) {
    const t = el('table', 'grid');
    const head = el('tr');
    for (const h of ['插槽', '容量', '速度', '廠牌', '型號']) head.append(el('th', null, h));
    t.append(el('thead'), el('tbody'));
    t.tHead.append(head);
    for (const m of mods) {
      const tr = el('tr', 'module');
      tr.append(el('td', null, has(m.slot) ? m.slot : ''));
      tr.append(el('td', null, has(m.size_mb) ? mibText(m.size_mb) : ''));
      const speed = el('td');
      if (has(m.speed_mhz)) speed.append(el('span', null, unit(m.speed_mhz, 'MHz')));
      if (isNum(m.speed_mhz) && isNum(m.rated_speed_mhz) && m.speed_mhz < m.rated_speed_mhz) {
        tr.classList.add('below');
        speed.append(mark(`低於額定 ${grouped(m.rated_speed_mhz)} MHz`));
      } else if (!has(m.speed_mhz) && has(m.rated_speed_mhz)) {
        speed.append(el('span', null, `額定 ${unit(m.rated_speed_mhz, 'MHz')}`));
      }
      tr.append(speed);
      tr.append(el('td', null, has(m.manufacturer) ? m.manufacturer : ''));
      tr.append(el('td', null, has(m.part_number) ? m.part_number : ''));
      t.tBodies[0].append(tr);
    }
    s.append(t);
  }
  if (has(mem.error)) s.append(errorNote(mem.error));
  return s;
}

function renderGPUs(gpus) {
  const s = section('gpu', '顯示卡', gpus.length);
  for (const g of gpus) {
    const it = item(has(g.name) ? g.name : '顯示卡');
    const f = new Facts();
    f.add('製造商', g.manufacturer);
    f.add('型號', g.model);
    f.add('顯示記憶體', g.memory_total_mb, mibText);
    f.add('已用顯示記憶體', g.memory_used_mb, mibText);
    if (has(g.driver_version)) {
      f.add('驅動程式', has(g.driver_date) ? `${g.driver_version}（${g.driver_date}）` : g.driver_version);
    } else {
      f.add('驅動程式日期', g.driver_date);
    }
    const cur = parseLink(g.pcie_link);
    const max = parseLink(g.pcie_link_max);
    let note = null;
    if (cur && max && (cur.gen < max.gen || cur.width < max.width)) {
      note = mark('低於最高規格');
      it.classList.add('below');
    }
    f.add('PCIe 連結', g.pcie_link, null, note);
    f.add('PCIe 最高規格', g.pcie_link_max);
    it.append(f.node);
    if (note) {
      it.append(el('p', 'hint', '顯示卡閒置時可能自動降低 PCIe 速度以省電；若在遊戲或負載下仍低於最高規格，請檢查插槽與主機板設定。'));
    }
    if (has(g.error)) it.append(errorNote(g.error));
    s.append(it);
  }
  return s;
}

const diskKinds = { nvme: 'NVMe 固態硬碟', ssd: 'SATA 固態硬碟', hdd: '傳統硬碟' };
const statusText = { ok: '良好', warning: '注意', failing: '即將故障' };
const diskAdvice = {
  warning: '這顆硬碟有需要留意的跡象，建議備份重要資料並定期檢查。',
  failing: '這顆硬碟可能即將故障，請盡快備份重要資料並更換硬碟。',
};

// Counters worth a technician's eye; the ones in `bad` are marked when not zero.
const smartLabels = [
  ['reallocated_sectors', '重新配置磁區', true],
  ['pending_sectors', '待處理磁區', true],
  ['uncorrectable_sectors', '無法修正磁區', true],
  ['crc_errors', '傳輸 CRC 錯誤', true],
  ['spin_retries', '啟動重試', true],
  ['load_cycles', '磁頭載入次數', false],
  ['media_errors', '媒體與資料錯誤', true],
  ['unsafe_shutdowns', '不正常關機', false],
  ['available_spare_percent', '備用區塊剩餘', false],
];

function renderStorage(disks) {
  const s = section('storage', '硬碟', disks.length);
  for (const d of disks) {
    const status = has(d.smart_status) ? String(d.smart_status) : '';
    const badge = status ? el('span', `pill ${statusText[status] ? status : 'unknown'}`, statusText[status] || status) : null;
    const title = (has(d.index) ? `硬碟 ${d.index}：` : '') + (has(d.name) ? d.name : '（沒有名稱）');
    const it = item(title, badge);
    it.classList.add('disk');
    if (status) it.dataset.status = status;

    if (has(d.health_percent)) {
      const h = el('div', `health ${status || 'none'}`);
      h.append(el('span', 'health-label', '健康度'));
      h.append(el('span', 'health-value', isNum(d.health_percent) ? `${d.health_percent}%` : String(d.health_percent)));
      const bar = el('span', 'bar');
      const fill = el('span', 'fill');
      if (isNum(d.health_percent)) fill.style.width = `${Math.max(0, Math.min(100, d.health_percent))}%`;
      bar.append(fill);
      h.append(bar);
      it.append(h);
    }
    if (has(d.error)) it.append(errorNote(d.error));
    if (diskAdvice[status]) it.append(el('p', `advice ${status}`, diskAdvice[status]));

    const f = new Facts();
    f.add('類型', d.type, (v) => diskKinds[v] || v);
    f.add('容量', d.size_gb, gbText);
    f.add('介面', d.interface_speed);
    f.add('溫度', d.temperature_c, (v) => unit(v, '°C'));
    f.add('通電時間', d.power_on_hours, (v) => (isNum(v) ? `${grouped(v)} 小時（約 ${grouped(Math.round(v / 24))} 天）` : String(v)));
    f.add('開機次數', d.power_cycles, (v) => unit(v, '次'));
    f.add('累計寫入', d.written_gb, gbText);
    f.add('轉速', d.rotation_rpm, (v) => unit(v, 'RPM'));
    f.add('序號', d.serial);
    f.add('韌體', d.firmware);
    it.append(f.node);

    const smart = obj(d.smart);
    if (smart) {
      const t = el('table', 'grid smart');
      t.append(el('caption', null, 'S.M.A.R.T. 計數'));
      const body = el('tbody');
      for (const [key, label, bad] of smartLabels) {
        if (!has(smart[key])) continue;
        const v = smart[key];
        const tr = el('tr');
        tr.dataset.counter = key;
        tr.append(el('th', null, label));
        const td = el('td', null, key === 'available_spare_percent' && isNum(v) ? `${v}%` : grouped(v));
        if (bad && isNum(v) && v > 0) {
          tr.classList.add('bad');
          td.append(mark('需留意'));
        }
        tr.append(td);
        body.append(tr);
      }
      t.append(body);
      if (body.childElementCount) it.append(t);
    }
    s.append(it);
  }
  return s;
}

function renderVolumes(vols, disks) {
  const s = section('volumes', '磁碟區', vols.length);
  const t = el('table', 'grid');
  t.append(el('thead'), el('tbody'));
  const head = el('tr');
  for (const h of ['磁碟機', '容量', '可用空間', '檔案系統', '加密', '所在硬碟']) head.append(el('th', null, h));
  t.tHead.append(head);
  for (const v of vols) {
    const tr = el('tr', 'volume');
    const name = el('td');
    name.append(el('strong', null, has(v.letter) ? v.letter : ''));
    if (has(v.label)) name.append(el('span', 'dim', ` ${v.label}`));
    tr.append(name);
    tr.append(el('td', null, has(v.total_gb) ? unit(v.total_gb, 'GB') : ''));
    const free = el('td');
    if (has(v.free_gb)) {
      free.append(el('span', null, unit(v.free_gb, 'GB')));
      if (isNum(v.free_gb) && isNum(v.total_gb) && v.total_gb > 0) {
        const pct = Math.round((v.free_gb / v.total_gb) * 100);
        free.append(el('span', 'dim', `（${pct}%）`));
        if (pct < 10) {
          tr.classList.add('low');
          free.append(mark('空間不足'));
        }
      }
    }
    tr.append(free);
    tr.append(el('td', null, has(v.filesystem) ? v.filesystem : ''));
    const enc = el('td');
    if (v.encrypted === true) enc.append(el('span', 'pill ok', 'BitLocker 已加密'));
    else if (v.encrypted === false) enc.append(el('span', 'pill none', '未加密'));
    else if (has(v.encrypted)) enc.textContent = String(v.encrypted);
    tr.append(enc);
    let where = '';
    if (has(v.disk_index)) {
      const d = disks.find((x) => x.index === v.disk_index);
      where = `硬碟 ${v.disk_index}` + (d && has(d.name) ? `：${d.name}` : '');
    }
    tr.append(el('td', null, where));
    t.tBodies[0].append(tr);
  }
  s.append(t);
  return s;
}

function resolutionPixels(r) {
  const m = /^(\d+)x(\d+)$/.exec(String(r));
  return m ? Number(m[1]) * Number(m[2]) : null;
}

function renderDisplays(displays) {
  const s = section('displays', '螢幕', displays.length);
  for (const d of displays) {
    const title = [d.manufacturer, d.model].filter(has).join(' ') || '螢幕';
    const it = item(title);
    it.classList.add('display');
    const f = new Facts();
    f.add('尺寸', d.size_inch, (v) => unit(v, '吋'));
    f.add('連接方式', d.connection);
    const withHz = (res, hz) => (has(hz) ? `${res} @ ${unit(hz, 'Hz')}` : String(res));
    if (has(d.native_resolution)) f.add('原生解析度', withHz(d.native_resolution, d.native_refresh_hz));
    else f.add('最高更新率', d.native_refresh_hz, (v) => unit(v, 'Hz'));
    let note = null;
    const notes = [];
    if (has(d.current_resolution) && has(d.native_resolution) && d.current_resolution !== d.native_resolution) {
      const cur = resolutionPixels(d.current_resolution);
      const nat = resolutionPixels(d.native_resolution);
      if (cur !== null && nat !== null && cur < nat) notes.push('目前解析度低於螢幕的原生解析度，畫面可能較模糊。');
      else notes.push('目前解析度與螢幕的原生解析度不同。');
    }
    if (isNum(d.current_refresh_hz) && isNum(d.native_refresh_hz) && d.current_refresh_hz < d.native_refresh_hz) {
      notes.push(`螢幕支援 ${d.native_refresh_hz} Hz，目前只用 ${d.current_refresh_hz} Hz，可以在 Windows 顯示設定中調高。`);
    }
    if (notes.length) {
      note = mark('未使用最佳設定');
      it.classList.add('below');
    }
    if (has(d.current_resolution)) f.add('目前設定', withHz(d.current_resolution, d.current_refresh_hz), null, note);
    else f.add('目前更新率', d.current_refresh_hz, (v) => unit(v, 'Hz'), note);
    f.add('最低更新率', d.min_refresh_hz, (v) => unit(v, 'Hz'));
    f.add('色深', d.bit_depth, (v) => `每色 ${v} 位元`);
    if (has(d.manufacture_year)) {
      f.add('製造日期', has(d.manufacture_week) ? `${d.manufacture_year} 年第 ${d.manufacture_week} 週` : `${d.manufacture_year} 年`);
    }
    f.add('序號', d.serial);
    it.append(f.node);
    for (const n of notes) it.append(el('p', 'hint', n));
    s.append(it);
  }
  return s;
}

function renderNetwork(nics) {
  const s = section('network', '網路', nics.length);
  for (const n of nics) {
    const badge =
      n.connected === true ? el('span', 'pill ok', '已連線') : n.connected === false ? el('span', 'pill none', '未連線') : null;
    const it = item(has(n.name) ? n.name : '網路卡', badge);
    it.classList.add('nic');
    const f = new Facts();
    f.add('類型', n.type, (v) => (v === 'wifi' ? 'Wi-Fi 無線網路' : v === 'ethernet' ? '有線網路' : v));
    f.add('Wi-Fi 世代', n.wifi_generation);
    const cur = parseSpeed(n.link_speed);
    const max = parseSpeed(n.max_speed);
    const note = cur !== null && max !== null && cur < max ? mark('低於最高速度') : null;
    f.add('連線速度', n.link_speed, null, note);
    f.add('最高速度', n.max_speed);
    it.append(f.node);
    s.append(it);
  }
  return s;
}

function renderBattery(b) {
  const s = section('battery', '電池');
  if (isNum(b.health_percent)) {
    const wear = Math.max(0, 100 - b.health_percent);
    const level = b.health_percent < 60 ? 'failing' : b.health_percent < 80 ? 'warning' : 'ok';
    const h = el('div', `health ${level}`);
    h.append(el('span', 'health-label', '電池健康度'));
    h.append(el('span', 'health-value', `${b.health_percent}%`));
    const bar = el('span', 'bar');
    const fill = el('span', 'fill');
    fill.style.width = `${Math.max(0, Math.min(100, b.health_percent))}%`;
    bar.append(fill);
    h.append(bar);
    h.append(el('span', 'health-extra', `耗損 ${wear}%`));
    s.append(h);
  }
  const f = new Facts();
  if (!isNum(b.health_percent)) f.add('電池健康度', b.health_percent);
  f.add('設計容量', b.design_capacity_mwh, (v) => unit(v, 'mWh'));
  f.add('目前充飽容量', b.full_charge_capacity_mwh, (v) => unit(v, 'mWh'));
  f.add('充電循環', b.cycle_count, (v) => unit(v, '次'));
  if (!f.empty) s.append(f.node);
  if (has(b.error)) s.append(errorNote(b.error));
  return s;
}

// "2025-03-01T14:05:09+08:00" → "2025-03-01 14:05:09（UTC+08:00）"; other texts as they are.
function timeText(v) {
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(Z|[+-]\d{2}:\d{2})$/.exec(String(v));
  if (!m) return String(v);
  return `${m[1]} ${m[2]}（${m[3] === 'Z' ? 'UTC' : `UTC${m[3]}`}）`;
}

// Builds every section the report holds, in the order a customer reads them.
export function renderReport(rep) {
  const out = document.createDocumentFragment();
  const summary = el('div', 'summary');
  const when = has(rep.collected_at) ? `讀取時間 ${timeText(rep.collected_at)}` : '';
  summary.append(el('span', null, when));
  if (has(rep.version)) summary.append(el('span', 'dim', `Fenwaite Vantrel ${rep.version}`));
  out.append(summary);

  const sys = obj(rep.system);
  if (sys) out.append(renderSystem(sys));
  const cpu = obj(rep.cpu);
  if (cpu) out.append(renderCPU(cpu));
  const mem = obj(rep.memory);
  if (mem) out.append(renderMemory(mem));
  const gpus = list(rep.gpu);
  if (gpus.length) out.append(renderGPUs(gpus));
  const disks = list(rep.storage);
  if (disks.length) out.append(renderStorage(disks));
  const vols = list(rep.volumes);
  if (vols.length) out.append(renderVolumes(vols, disks));
  const displays = list(rep.displays);
  if (displays.length) out.append(renderDisplays(displays));
  const nics = list(rep.network);
  if (nics.length) out.append(renderNetwork(nics));
  const bat = obj(rep.battery);
  if (bat) out.append(renderBattery(bat));
  return out;
}
