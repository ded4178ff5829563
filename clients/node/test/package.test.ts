// The package as a parent gets it: `npm pack` of this folder, installed from the tarball into a
// fresh project (its dependency from the npm registry), then used from there against the real
// agent (MEDIA_AGENT_PATH) on a painted private Xvfb: the library streams a key frame, and the
// installed media-agent-live serves its page. The tarball carries the project's licence.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { MovingPicture, RootPainter, XvfbServer } from './support/x-screen.js';

const run = promisify(execFile);
const agentPath = process.env.MEDIA_AGENT_PATH;
const skip = agentPath ? false : 'MEDIA_AGENT_PATH names no agent';
const client = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const repository = path.resolve(client, '..', '..');

let work: string;
let project: string;
let tarball: string;
let xvfb: XvfbServer;
let picture: MovingPicture;

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(tmpdir(), 'media-agent-client-package-'));
  // The tests run from the build that `npm test` has just made; packing must not rebuild it.
  const { stdout } = await run('npm', ['pack', '--ignore-scripts', '--json', '--pack-destination', work], { cwd: client });
  tarball = path.join(work, (JSON.parse(stdout) as { filename: string }[])[0].filename);
  project = path.join(work, 'parent');
  await run('mkdir', ['-p', project]);
  writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'parent', private: true, type: 'module' }));
  await run('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', tarball], { cwd: project });
  xvfb = await XvfbServer.start('320x240x24');
  picture = MovingPicture.quarters(await RootPainter.connect(xvfb.display));
  picture.start();
});

after(async () => {
  if (skip) return;
  picture?.stop();
  await xvfb?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the installed package carries the MIT licence of the project', { skip }, () => {
  const installed = path.join(project, 'node_modules', 'media-agent-client');
  assert.equal(readFileSync(path.join(installed, 'LICENSE'), 'utf8'), readFileSync(path.join(repository, 'LICENSE'), 'utf8'));
  const manifest = JSON.parse(readFileSync(path.join(installed, 'package.json'), 'utf8'));
  assert.equal(manifest.license, 'MIT');
  assert.equal(manifest.private, undefined);
  assert.ok(manifest.dependencies.ws, 'ws is a runtime dependency');
});

test('the installed library streams from the real agent', { skip }, async () => {
  const script = path.join(project, 'stream.js');
  writeFileSync(
    script,
    `import { StreamingAgent, decoderConfig, FrameFlags } from 'media-agent-client';
const agent = await StreamingAgent.launch({ agentPath: process.argv[2] });
agent.configure({ fps: 30, maxWidth: 320 });
agent.start();
for await (const m of agent.messages()) {
  if (m.kind !== 'frame') continue;
  const key = (m.preamble.flags & FrameFlags.KeyFrame) !== 0;
  const report = await agent.stop();
  console.log(JSON.stringify({ key, width: m.preamble.width, codec: decoderConfig(m.accessUnit, m.preamble)?.codec, stopped: report.text }));
  break;
}
`,
  );
  const { stdout } = await run(process.execPath, [script, agentPath!], { cwd: project, env: { ...process.env, DISPLAY: xvfb.display }, timeout: 30_000 });
  const result = JSON.parse(stdout);
  assert.equal(result.key, true);
  assert.equal(result.width, 320);
  assert.match(result.codec, /^avc1\.[0-9a-f]{6}$/);
  assert.equal(result.stopped, 'exit code 0');
});

test('the installed media-agent-live serves its page and ends on Ctrl-C', { skip }, async () => {
  const live = spawn(path.join(project, 'node_modules', '.bin', 'media-agent-live'), ['--agent', agentPath!, '--fps', '10'], {
    env: { ...process.env, DISPLAY: xvfb.display },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  live.stderr!.on('data', (chunk: Buffer) => (errors += chunk.toString()));
  const ended = once(live, 'exit');
  const [line] = (await once(live.stdout!, 'data')) as [Buffer];
  const url = /http:\/\/\S+/.exec(line.toString())![0];
  const page = await fetch(url);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<canvas id="view"/);
  live.kill('SIGINT');
  const [code] = await ended;
  assert.equal(code, 0, errors);
  assert.match(errors, /the agent ended: exit code 0/);
});
