// Loads the study page and the calculation report written by the page writer
// in headless Chromium and checks what only a browser can tell: the buttons,
// the tooltips, that hostile names stay text, and a clean console.
'use strict';

const path = require('path');
const { chromium } = require(path.join(process.env.CORVANE_NODE_MODULES, 'playwright-core'));

const dir = process.argv[2];
const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}

// Bounds for a page or a browser that hangs, far above what a busy machine
// needs: no check here depends on time.
const HANG_MS = 240000;

async function open(browser, file) {
  const page = await browser.newPage();
  page.setDefaultTimeout(HANG_MS);
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', async (d) => { errors.push('dialog: ' + d.message()); await d.dismiss(); });
  await page.goto('file://' + path.join(dir, file));
  return { page, errors };
}

async function pressed(page) {
  return page.evaluate(() => [
    document.getElementById('b-u').getAttribute('aria-pressed'),
    document.getElementById('b-s').getAttribute('aria-pressed'),
  ]);
}

async function visibleCharts(page, metric) {
  return page.evaluate((m) => {
    const all = [...document.querySelectorAll(`.chart[data-metric="${m}"]`)];
    return [all.length, all.filter((g) => getComputedStyle(g).display !== 'none').length];
  }, metric);
}

async function studyPage(browser) {
  const { page, errors } = await open(browser, 'study.html');

  // On load: displacement charts shown, stress charts hidden.
  check(JSON.stringify(await pressed(page)) === '["true","false"]', 'initial pressed state');
  let [nu, vu] = await visibleCharts(page, 'u');
  let [ns, vs] = await visibleCharts(page, 's');
  check(nu > 0 && vu === nu, `displacement charts visible on load (${vu}/${nu})`);
  check(ns > 0 && vs === 0, `stress charts hidden on load (${vs}/${ns})`);

  await page.click('#b-s');
  check(JSON.stringify(await pressed(page)) === '["false","true"]', 'pressed state after the stress button');
  [nu, vu] = await visibleCharts(page, 'u');
  [ns, vs] = await visibleCharts(page, 's');
  check(vu === 0 && vs === ns, `stress charts shown after the stress button (${vu}, ${vs}/${ns})`);

  await page.click('#b-u');
  check(JSON.stringify(await pressed(page)) === '["true","false"]', 'pressed state after the displacement button');
  [nu, vu] = await visibleCharts(page, 'u');
  check(vu === nu, 'displacement charts shown again');

  // Hovering the base point shows its tooltip next to the mouse.
  await page.hover('.chart[data-metric="u"] .pt.base');
  const tip = await page.evaluate(() => {
    const t = document.getElementById('tip');
    return { text: t.textContent, opacity: getComputedStyle(t).opacity, children: t.children.length };
  });
  check(tip.text === 'Base — +0.00 kg (+0.0 %) — +0.0 %', `base tooltip text: ${tip.text}`);
  check(tip.children === 0, 'tooltip holds text only');

  // A hostile configuration name shows as text in its tooltip.
  const hostile = '<img src=x onerror=alert(1)>';
  await page.hover('.chart[data-metric="u"] .pt:not(.base)');
  const tip2 = await page.evaluate(() => {
    const t = document.getElementById('tip');
    return { text: t.textContent, children: t.children.length };
  });
  check(tip2.text.startsWith(hostile), `hostile label stays text in the tooltip: ${tip2.text}`);
  check(tip2.children === 0, 'hostile tooltip creates no element');

  // The hostile sensor name is a heading's text, never an element.
  const dom = await page.evaluate((h) => ({
    images: document.querySelectorAll('img').length,
    headings: [...document.querySelectorAll('h3')].filter((e) => e.textContent === h).length,
  }), hostile);
  check(dom.images === 0, `no image element (${dom.images})`);
  check(dom.headings > 0, 'the hostile sensor name is shown as text');

  check(errors.length === 0, `study page console: ${errors.join(' | ')}`);
  await page.close();
}

async function reportPage(browser) {
  const { page, errors } = await open(browser, 'report.html');
  const facts = await page.evaluate(() => ({
    cases: document.querySelectorAll('.case').length,
    svgs: document.querySelectorAll('svg line').length,
    images: [...document.querySelectorAll('.render img')].map((i) => i.naturalWidth),
  }));
  check(facts.cases > 0, 'the report shows a case block');
  check(facts.svgs > 0, 'the report draws its views');
  check(facts.images.length > 0 && facts.images.every((w) => w > 0), `the report's images decode: ${facts.images}`);
  check(errors.length === 0, `report console: ${errors.join(' | ')}`);
  await page.close();
}

// The header cells as the browser renders them (innerText follows the style
// sheet's capitals): the words in capitals, units and symbols as written.
async function headers(page) {
  return page.evaluate(() => [...document.querySelectorAll('th')].map((t) => t.innerText.trim()));
}

async function headerCasing(browser, file, expected) {
  const { page, errors } = await open(browser, file);
  const shown = await headers(page);
  for (const h of expected) check(shown.includes(h), `${file}: header "${h}" among ${JSON.stringify(shown)}`);
  // Nothing that capitals would change keeps a unit or a symbol: no "[MM]", "[MPA]", "ΣVM".
  for (const bad of ['[MM]', '[MPA]', 'ΣVM', '[KG', '[N·MM]', 'IY ', 'FY ']) {
    check(!shown.some((h) => h.includes(bad)), `${file}: no header shows "${bad}"`);
  }
  check(errors.length === 0, `${file} console: ${errors.join(' | ')}`);
  await page.close();
}

// The differences table colours a degradation as its legend says: red.
async function degradationColour(browser) {
  const { page } = await open(browser, 'study.html');
  const colours = await page.evaluate(() => {
    const bad = getComputedStyle(document.documentElement).getPropertyValue('--bad').trim();
    const probe = document.createElement('span');
    probe.style.color = bad;
    document.body.appendChild(probe);
    const red = getComputedStyle(probe).color;
    probe.remove();
    return { red, cells: [...document.querySelectorAll('td.warnv')].map((td) => getComputedStyle(td).color) };
  });
  check(colours.cells.length > 0, 'the study page shows a degradation');
  check(colours.cells.every((c) => c === colours.red), `degradations drawn in ${colours.red}: ${colours.cells}`);
  await page.close();
}

(async () => {
  const browser = await chromium.launch({
    timeout: HANG_MS,
    executablePath: process.env.CORVANE_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    await studyPage(browser);
    await reportPage(browser);
    await headerCasing(browser, 'report.html', ['|u| MAX [mm]', 'σvm MAX [MPa]', '|ΣF| RÉSIDUEL [N]', 'SF MIN', 'ν',
      'ρ [kg/m³]', 'E [MPa]', 'fy [MPa]', 'Iy [mm⁴]', 'Wy [mm³]', 'A [mm²]', 'Fx [N]', 'Mz [N·mm]', '|M| MAX [N·mm]',
      'σvm [MPa]', 'UTILISÉE PAR', 'SEGMENT CRITIQUE']);
    await headerCasing(browser, 'report_en.html', ['|u| MAX [mm]', 'σvm MAX [MPa]', 'RESIDUAL |ΣF| [N]', 'MIN SF',
      'USED BY']);
    await headerCasing(browser, 'study.html', ['MASS [kg]', 'Δ MASS [kg]', 'Δ MASS [%]', '|u| [%]', 'σvm [%]',
      'SF [%]', 'σvm MAX [MPa]', '|u| MAX [mm]', 'σvm MAX [%]', 'SF MIN', 'CONFIGURATION', 'SOLVED']);
    await headerCasing(browser, 'study_fr.html', ['MASSE [kg]', 'Δ MASSE [kg]', 'RÉSOLU', 'σvm MAX [MPa]',
      '|u| MAX [mm]', 'SF MIN [%]']);
    await degradationColour(browser);
  } finally {
    await browser.close();
  }
  if (failures.length) {
    for (const f of failures) console.error('FAIL: ' + f);
    process.exit(1);
  }
  console.log('pages: all checks passed');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
