// The live view's one page: it decodes the agent's H.264 with WebCodecs onto a canvas, shows
// frames per second, bit rate, the delay from the server to the canvas (p50 and p99 of the last
// few hundred frames), frames decoded against frames sent to it, the encoder and pipeline
// labels and the status over it, and sends the controls back over its socket. While nothing
// streams it says why: the agent's Status text, else the line of its self-test. The WebCodecs helper of this package is put into the
// page itself, so that the server has nothing else to serve. The page keeps its counters in
// window.liveView, where a test or a curious user can read them.

import { readFileSync } from 'node:fs';

const helper = readFileSync(new URL('../webcodecs.js', import.meta.url), 'utf8');

const style = `
  body { margin: 0; background: #111; color: #eee; font: 13px system-ui, sans-serif; }
  #stage { position: relative; display: inline-block; }
  #view { display: block; max-width: 100vw; max-height: calc(100vh - 44px); background: #000; }
  #overlay { position: absolute; left: 8px; top: 8px; padding: 6px 8px; background: rgba(0,0,0,0.6);
    border-radius: 4px; white-space: pre; font: 12px ui-monospace, monospace; pointer-events: none; }
  #controls { display: flex; gap: 8px; align-items: center; padding: 8px; }
  #controls input { width: 6em; }
`;

const body = `
  <div id="stage"><canvas id="view" width="640" height="360"></canvas><div id="overlay">connecting</div></div>
  <div id="controls">
    <button id="toggle">Pause</button>
    <button id="key">Key frame</button>
    <label>Frame rate <select id="fps">${[5, 10, 15, 24, 30, 60].map((n) => `<option>${n}</option>`).join('')}</select></label>
    <label>Width <input id="width" type="number" min="16" max="16384" step="16"></label>
    <button id="apply">Apply</button>
  </div>
`;

const script = `
const token = new URLSearchParams(location.search).get('token') ?? '';
const canvas = document.getElementById('view');
const context = canvas.getContext('2d');
const overlay = document.getElementById('overlay');
const stats = (window.liveView = {
  framesReceived: 0, framesDrawn: 0, framesSkipped: 0, delaysMs: [], errors: [], state: null, status: '', selfTest: '', socket: 'connecting',
  delay: null, lastFrameAt: -Infinity,
  firstFrame: null, meta: null, get pending() { return waiting.size; }, pixel(x, y) { return [...context.getImageData(x, y, 1, 1).data.subarray(0, 3)]; },
});
const drawnAt = [];
const recentDelays = [];
const RECENT_DELAYS = 300;
// Without a frame for this long, the page says why nothing streams.
const QUIET_MS = 3000;
const received = [];
const waiting = new Map();
let decoder = null;
let configured = '';
let openedAt = Infinity;

function send(control) { if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(control)); }

function draw(frame) {
  const meta = waiting.get(frame.timestamp);
  waiting.delete(frame.timestamp);
  if (canvas.width !== frame.displayWidth || canvas.height !== frame.displayHeight) {
    canvas.width = frame.displayWidth;
    canvas.height = frame.displayHeight;
  }
  context.drawImage(frame, 0, 0);
  frame.close();
  const now = performance.timeOrigin + performance.now();
  stats.framesDrawn += 1;
  drawnAt.push(now);
  // Frames kept for a late joiner arrived before this page did: their delay is not the stream's.
  if (meta && meta.arrivedAt >= openedAt) {
    if (stats.delaysMs.length < 100000) stats.delaysMs.push(now - meta.arrivedAt);
    recentDelays.push(now - meta.arrivedAt);
    if (recentDelays.length > RECENT_DELAYS) recentDelays.shift();
  }
}

function percentile(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p / 100 * sorted.length))]; }

function decoderFor(meta, accessUnit) {
  const config = decoderConfig(accessUnit, { width: meta.width, height: meta.height });
  if (!config) return;
  const name = config.codec + ' ' + config.codedWidth + 'x' + config.codedHeight;
  if (decoder && decoder.state !== 'closed' && name === configured) return;
  if (!decoder || decoder.state === 'closed') {
    decoder = new VideoDecoder({
      output: draw,
      error: (error) => { stats.errors.push(String(error)); configured = ''; send({ command: 'keyFrame' }); },
    });
  }
  decoder.configure(config);
  configured = name;
}

function frameArrived(bytes) {
  const view = new DataView(bytes);
  const length = view.getUint32(0, true);
  const meta = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, 4, length)));
  const accessUnit = new Uint8Array(bytes, 4 + length);
  stats.framesReceived += 1;
  stats.lastFrameAt = performance.now();
  stats.firstFrame ??= meta;
  stats.meta = meta;
  received.push([performance.now(), accessUnit.length]);
  if (meta.key) decoderFor(meta, accessUnit);
  if (!configured) {
    stats.framesSkipped += 1; // nothing to decode it with before a key frame
    return;
  }
  const chunk = new EncodedVideoChunk(chunkOptions({ flags: meta.key ? 1 : 0, timestamp: meta.timestamp }, accessUnit));
  waiting.set(chunk.timestamp, meta);
  decoder.decode(chunk);
}

const socket = new WebSocket('ws://' + location.host + '/socket?token=' + encodeURIComponent(token));
socket.binaryType = 'arraybuffer';
socket.onopen = () => { stats.socket = 'open'; openedAt = performance.timeOrigin + performance.now(); };
socket.onclose = (event) => { stats.socket = 'closed (' + event.code + ')'; };
socket.onmessage = (event) => {
  if (typeof event.data !== 'string') return frameArrived(event.data);
  const message = JSON.parse(event.data);
  if (message.type === 'state') {
    stats.state = message;
    document.getElementById('toggle').textContent = message.paused ? 'Start' : 'Pause';
    document.getElementById('fps').value = String(message.fps);
    if (document.activeElement !== document.getElementById('width')) document.getElementById('width').value = message.maxWidth;
  } else if (message.type === 'status') {
    stats.status = message.text;
  } else if (message.type === 'selfTest') {
    stats.selfTest = message.text;
  } else if (message.type === 'telemetry') {
    stats.telemetry = message.record;
  }
};

document.getElementById('toggle').onclick = () => send({ command: stats.state && stats.state.paused ? 'start' : 'pause' });
document.getElementById('key').onclick = () => send({ command: 'keyFrame' });
document.getElementById('fps').onchange = (event) => send({ command: 'configure', fps: Number(event.target.value) });
document.getElementById('apply').onclick = () =>
  send({ command: 'configure', maxWidth: Number(document.getElementById('width').value) });

setInterval(() => {
  const now = performance.timeOrigin + performance.now();
  while (drawnAt.length && drawnAt[0] < now - 1000) drawnAt.shift();
  while (received.length && received[0][0] < performance.now() - 1000) received.shift();
  const kbits = received.reduce((sum, r) => sum + r[1], 0) * 8 / 1000;
  const meta = stats.meta;
  const paused = stats.state && stats.state.paused;
  if (recentDelays.length) {
    const sorted = [...recentDelays].sort((a, b) => a - b);
    stats.delay = { p50: percentile(sorted, 50), p99: percentile(sorted, 99) };
  }
  const streaming = performance.now() - stats.lastFrameAt < QUIET_MS;
  const reason = stats.status || stats.selfTest;
  overlay.textContent = [
    drawnAt.length + ' frames/s   ' + kbits.toFixed(0) + ' kbit/s' + (paused ? '   paused' : ''),
    stats.framesDrawn + ' of ' + stats.framesReceived + ' frames decoded' +
      (stats.delay ? '   delay p50 ' + stats.delay.p50.toFixed(1) + ' ms, p99 ' + stats.delay.p99.toFixed(1) + ' ms' : ''),
    meta ? meta.width + 'x' + meta.height + '   ' + meta.encoderName + '   ' + meta.pipeline : 'waiting for a key frame',
    !streaming && !paused && reason ? 'nothing streams: ' + reason : stats.status ? 'status: ' + stats.status : '',
    stats.socket === 'open' ? '' : 'connection ' + stats.socket,
  ].filter(Boolean).join('\\n');
}, 250);
`;

/** The page, with `nonce` on its script and style as the server's Content-Security-Policy wants. */
export function livePage(nonce: string): string {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>media-agent live view</title>
<style nonce="${nonce}">${style}</style>
</head>
<body>
${body}
<script type="module" nonce="${nonce}">
${helper}
${script}
</script>
</body>
</html>
`;
}
