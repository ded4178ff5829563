// The live view in a real browser: media-agent-live streams a painted private Xvfb to Debian's
// Chromium (driven by puppeteer-core), and the page must show each painted colour where it was
// painted, draw at about the configured rate, stop drawing when paused, and fail to connect from
// another origin. It needs the real agent (MEDIA_AGENT_PATH) and Chromium (on PATH or in
// CHROMIUM_PATH); scripts/test.sh provides both. The figures it prints are frames drawn against
// frames sent and the delay from a frame's arrival at the server to its drawing on the canvas.
import assert from 'node:assert/strict';
import { ChildProcess, spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'puppeteer-core';

import { Chromium, findChromium, launchChromium } from './support/chromium.js';
import { MovingPicture, RootPainter, XvfbServer } from './support/x-screen.js';

const agentPath = process.env.MEDIA_AGENT_PATH;
const cli = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'live', 'cli.js');
const FPS = 30;

const chromium = findChromium();
// Without an agent the test is skipped; with one, a missing Chromium is a failure.
const skip = agentPath ? false : 'MEDIA_AGENT_PATH names no agent';

let xvfb: XvfbServer;
let picture: MovingPicture;
let live: ChildProcess;
let url: string;
let chromiumRun: Chromium;
let browser: Browser;
let page: Page;

interface LiveStats {
  framesReceived: number;
  framesDrawn: number;
  framesSkipped: number;
  pending: number;
  delaysMs: number[];
  errors: string[];
  state: { paused: boolean; fps: number } | null;
  firstFrame: { key: boolean } | null;
  meta: { encoderName: string; pipeline: string; width: number; height: number } | null;
}

const stats = () => page.evaluate('({...window.liveView, pixel: undefined})') as Promise<LiveStats>;
const pixel = (x: number, y: number) => page.evaluate(`window.liveView.pixel(${x}, ${y})`) as Promise<number[]>;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function drawnOver(ms: number): Promise<number> {
  const first = (await stats()).framesDrawn;
  const start = Date.now();
  await sleep(ms);
  return (((await stats()).framesDrawn - first) * 1000) / (Date.now() - start);
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

before(async () => {
  if (skip) return;
  if (!chromium) throw new Error('no chromium on PATH or in CHROMIUM_PATH');
  xvfb = await XvfbServer.start('640x480x24');
  picture = MovingPicture.quarters(await RootPainter.connect(xvfb.display));
  picture.start();
  live = spawn(process.execPath, [cli, '--agent', agentPath!, '--fps', String(FPS), '--max-width', '640'], {
    env: { ...process.env, DISPLAY: xvfb.display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [line] = (await Promise.race([
    once(live.stdout!, 'data'),
    once(live, 'exit').then(() => {
      throw new Error('media-agent-live ended before printing its address');
    }),
  ])) as [Buffer];
  url = /http:\/\/\S+/.exec(line.toString())![0];
  chromiumRun = await launchChromium(chromium);
  browser = chromiumRun.browser;
  page = await browser.newPage();
  await page.goto(url);
});

after(async () => {
  if (skip) return;
  await chromiumRun?.close();
  if (live && live.exitCode === null) {
    live.kill('SIGINT');
    await once(live, 'exit');
  }
  picture?.stop();
  await xvfb?.stop();
});

test('the page shows each painted colour where it was painted', { skip }, async () => {
  await page.waitForFunction('window.liveView.framesDrawn >= 10', { timeout: 30_000 });
  const s = await stats();
  assert.deepEqual(s.errors, []);
  assert.equal(s.meta?.width, 640);
  assert.equal(s.meta?.height, 480);
  assert.ok(s.meta?.encoderName, 'the encoder is named');
  assert.ok(s.meta?.pipeline, 'the pipeline is named');
  const quarters: [string, number, number, number[]][] = [
    ['red, top left', 160, 120, [255, 0, 0]],
    ['green, top right', 480, 120, [0, 192, 0]],
    ['blue, bottom left under the moving square', 160, 400, [0, 0, 255]],
    ['yellow, bottom right', 480, 360, [255, 255, 0]],
  ];
  for (const [name, x, y, colour] of quarters) {
    const seen = await pixel(x, y);
    assert.ok(
      seen.every((channel, i) => Math.abs(channel - colour[i]) <= 40),
      `${name}: canvas has ${seen} at ${x},${y}, painted ${colour}`,
    );
  }
  await page.waitForFunction("document.getElementById('overlay').textContent.includes('frames/s')", { timeout: 10_000 });
  const overlay = await page.$eval('#overlay', (e) => (e as unknown as { textContent: string }).textContent);
  assert.match(overlay, /frames\/s .* kbit\/s/);
  assert.match(overlay, /\d+ of \d+ frames decoded   delay p50 \d+\.\d ms, p99 \d+\.\d ms/);
  const { delay } = (await stats()) as LiveStats & { delay: { p50: number; p99: number } };
  assert.ok(delay.p50 > 0 && delay.p50 <= delay.p99, `delay p50 ${delay.p50} ms, p99 ${delay.p99} ms`);
  assert.match(overlay, new RegExp(s.meta!.encoderName));
});

test('frames are drawn at about the configured rate, and at a new rate once changed', { skip }, async () => {
  const rate = await drawnOver(3000);
  assert.ok(rate > FPS * 0.3 && rate < FPS * 1.3, `${rate.toFixed(1)} frames/s drawn at ${FPS} configured`);
  await page.select('#fps', '5');
  await page.waitForFunction('window.liveView.state.fps === 5', { timeout: 10_000 });
  await sleep(500);
  const slower = await drawnOver(3000);
  assert.ok(slower > 5 * 0.3 && slower < 5 * 1.3, `${slower.toFixed(1)} frames/s drawn at 5 configured`);
  await page.select('#fps', String(FPS));
  await page.waitForFunction(`window.liveView.state.fps === ${FPS}`, { timeout: 10_000 });
});

test('pausing stops the frames and starting brings them back', { skip }, async () => {
  await page.click('#toggle');
  await page.waitForFunction('window.liveView.state.paused === true', { timeout: 10_000 });
  await sleep(500); // frames already on their way
  const paused = (await stats()).framesDrawn;
  await sleep(1500);
  assert.equal((await stats()).framesDrawn, paused, 'no frame is drawn while paused');
  await page.click('#toggle');
  await page.waitForFunction(`window.liveView.framesDrawn > ${paused + 5}`, { timeout: 15_000 });
});

test('a page that joins late starts at a key frame and draws every frame it gets', { skip }, async () => {
  const late = await browser.newPage();
  try {
    await late.goto(url);
    await late.waitForFunction('window.liveView.framesDrawn >= 10', { timeout: 30_000 });
    const s = (await late.evaluate('({...window.liveView, pixel: undefined})')) as LiveStats;
    assert.equal(s.firstFrame?.key, true);
    assert.equal(s.framesSkipped, 0, 'no frame came before the key frame');
    assert.deepEqual(s.errors, []);
  } finally {
    await late.close();
  }
});

test('a new width reaches the agent and the canvas', { skip }, async () => {
  await page.$eval('#width', (e) => ((e as unknown as { value: string }).value = '320'));
  await page.click('#apply');
  await page.waitForFunction('window.liveView.meta.width === 320 && window.liveView.framesDrawn > 0', { timeout: 15_000 });
  await page.waitForFunction("document.getElementById('view').width === 320", { timeout: 15_000 });
  const seen = await pixel(80, 60);
  assert.ok(Math.abs(seen[0] - 255) <= 40 && seen[1] <= 40 && seen[2] <= 40, `red quarter at 80,60 of the 320-wide picture: ${seen}`);
  await page.$eval('#width', (e) => ((e as unknown as { value: string }).value = '640'));
  await page.click('#apply');
  await page.waitForFunction('window.liveView.meta.width === 640', { timeout: 15_000 });
});

test('the page without its token is refused', { skip }, async () => {
  const other = await browser.newPage();
  try {
    const response = await other.goto(url.replace(/\?token=.*/, ''));
    assert.equal(response?.status(), 403);
    assert.equal(await other.evaluate("document.querySelector('canvas') === null"), true);
  } finally {
    await other.close();
  }
});

test('a page of another origin cannot open the stream, even with the token', { skip }, async () => {
  const token = new URL(url).searchParams.get('token')!;
  const socketUrl = url.replace(/^http/, 'ws').replace(/\/\?token=.*/, `/socket?token=${token}`);
  const other = createServer((_, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(`<script>
      const socket = new WebSocket(${JSON.stringify(socketUrl)});
      window.outcome = new Promise((resolve) => {
        socket.onmessage = () => resolve('received');
        socket.onclose = (event) => resolve('closed ' + event.code);
      });
    </script>`);
  });
  await new Promise<void>((resolve) => other.listen(0, '127.0.0.1', resolve));
  const intruder = await browser.newPage();
  try {
    await intruder.goto(`http://127.0.0.1:${(other.address() as AddressInfo).port}/`);
    assert.equal(await intruder.evaluate('window.outcome'), 'closed 1006');
  } finally {
    await intruder.close();
    other.close();
  }
});

test('figures: frames drawn against frames sent, arrival-to-draw delay', { skip }, async (t) => {
  // Five seconds of steady streaming at the configured rate, then a pause so that every frame
  // on its way has arrived and been drawn when the counters are compared.
  const from = (await stats()).delaysMs.length;
  await sleep(5000);
  await page.click('#toggle');
  await page.waitForFunction('window.liveView.state.paused === true', { timeout: 10_000 });
  await page.waitForFunction('window.liveView.pending === 0', { timeout: 10_000 });
  await sleep(1000);
  const s = await stats();
  const steady = s.delaysMs.slice(from);
  const figure = (values: number[]) =>
    `p50 ${percentile(values, 50).toFixed(1)} ms, p99 ${percentile(values, 99).toFixed(1)} ms (${values.length} frames)`;
  t.diagnostic(`live view: ${s.framesDrawn} frames drawn of ${s.framesReceived} sent to the page, ${s.framesSkipped} skipped`);
  t.diagnostic(`arrival at the server to drawing on the canvas, 5 s of steady streaming at ${FPS} frames/s: ${figure(steady)}`);
  t.diagnostic(`the same over the whole run, with its pauses, rate and size changes: ${figure(s.delaysMs)}`);
  assert.ok(steady.length > 0);
  assert.equal(s.pending, 0);
  assert.equal(s.framesSkipped, 0);
  assert.equal(s.framesDrawn, s.framesReceived, 'every frame sent to the page was decoded and drawn');
  assert.deepEqual(s.errors, []);
});
