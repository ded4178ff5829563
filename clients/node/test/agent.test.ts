// The agent as a child process, driven against a stand-in that misbehaves on purpose: what
// each way of going wrong is called, that nothing waits without a bound, that the child is
// ended on stop(), on abort and when the parent exits, that values outside the protocol's
// fields are refused, and that render mode holds a caller back while the agent's input is full.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { AgentFailure, FailureKind, LaunchOptions, RenderAgent, StreamingAgent } from '../src/agent.js';
import { FaultKind, InboundMessage } from '../src/messages.js';
import { ScaleMode } from '../src/wire.js';
import { entry, vectorBytes } from './support/vectors.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const fake = path.join(here, 'support', 'fake-agent.js');

function fakeAgent(scenario: string, more: Partial<LaunchOptions> = {}): LaunchOptions {
  return { agentPath: process.execPath, args: [fake, scenario], helloTimeoutMs: 5000, stopTimeoutMs: 2000, ...more };
}

async function collect(agent: StreamingAgent | RenderAgent, count: number): Promise<InboundMessage[]> {
  const got: InboundMessage[] = [];
  for await (const m of agent.messages()) {
    got.push(m);
    if (got.length === count) break;
  }
  return got;
}

function isAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function until(condition: () => boolean, limitMs: number): Promise<boolean> {
  for (const end = Date.now() + limitMs; Date.now() < end; ) {
    if (condition()) return true;
    await new Promise((r) => setTimeout(r, 20));
  }
  return condition();
}

const echoed = (m: InboundMessage) => (m.kind === 'status' ? Buffer.from(m.text, 'hex') : undefined);

test('streaming commands reach the agent as the vectors lay them out, and Stop ends it', async () => {
  const agent = await StreamingAgent.launch(fakeAgent('echo'));
  const c = entry('configure.bin').config as object;
  assert.ok(agent.configure(c));
  assert.ok(agent.start());
  assert.ok(agent.pause());
  assert.ok(agent.requestKeyFrame());
  const got = await collect(agent, 4);
  assert.deepEqual(got.map(echoed), ['configure.bin', 'start.bin', 'pause.bin', 'request_key_frame.bin'].map(vectorBytes));
  const report = await agent.stop();
  assert.deepEqual(report.exit, { code: 0, signal: null });
  assert.equal(report.forced, false);
  assert.equal(report.text, 'exit code 0');
  assert.equal(agent.failure, undefined);
  assert.equal(agent.start(), false);
  assert.equal(await agent.stop(), report);
});

test('render commands reach the agent as the vectors lay them out', async () => {
  const agent = await RenderAgent.launch(fakeAgent('echo'));
  const window = Buffer.alloc(8);
  window.writeBigUInt64LE(0x1122334455667788n);
  agent.attachWindow({ window, width: 1280, height: 720, scaleMode: ScaleMode.Center }, 9);
  agent.accessUnit(640, 480, vectorBytes('delta_frame.h264'), 42);
  agent.setScaleMode(ScaleMode.Stretch);
  const got = await collect(agent, 3);
  assert.deepEqual(got.map(echoed), ['attach_window.bin', 'access_unit.bin', 'set_scale_mode.bin'].map(vectorBytes));
  await agent.stop();
});

test('messages trickling in arrive as events and through the iterator alike', async () => {
  const agent = await StreamingAgent.launch(fakeAgent('trickle'));
  const events: string[] = [];
  agent.on('frame', (f) => events.push(`frame ${f.preamble.frameNumber}`));
  agent.on('telemetry', (t) => events.push(`telemetry ${t.record.framesSent}`));
  agent.on('status', (s) => events.push(`status ${s.text}`));
  const got = await collect(agent, 4);
  assert.deepEqual(
    got.map((m) => m.kind),
    ['frame', 'telemetry', 'status', 'frame'],
  );
  assert.deepEqual(events, ['frame 1', 'telemetry 8999999000', 'status capture: no desktop duplication, using GDI', 'frame 3']);
  await agent.stop();
});

const failures: { scenario: string; kind: FailureKind; words: RegExp; at?: 'launch' | 'after-hello' }[] = [
  { scenario: 'exit-before-hello', kind: FailureKind.Ended, words: /ended before its Hello: exit code 3; its last words: cannot open the display/, at: 'launch' },
  { scenario: 'silent', kind: FailureKind.NoHello, words: /sent no Hello within 300 ms; ended it/, at: 'launch' },
  { scenario: 'crash-after-frame', kind: FailureKind.Ended, words: /ended without being stopped: killed by signal SIGSEGV/ },
  { scenario: 'malformed-after-frame', kind: FailureKind.Malformed, words: new RegExp(`wrong magic bytes .* in message 3 at byte ${20 + vectorBytes('encoded_frame_key.bin').length} of the agent's output; ended it`) },
  { scenario: 'truncated', kind: FailureKind.Malformed, words: /output ended inside a message: the output ended 80 bytes into the 308-byte payload of Telemetry.*exit code 0/ },
];

for (const { scenario, kind, words, at } of failures) {
  test(`a failing agent is told in plain words: ${scenario}`, async () => {
    const options = fakeAgent(scenario, { helloTimeoutMs: scenario === 'silent' ? 300 : 5000 });
    if (at === 'launch') {
      await assert.rejects(StreamingAgent.launch(options), (error: AgentFailure) => {
        assert.equal(error.kind, kind);
        assert.match(error.message, words);
        return true;
      });
      return;
    }
    const agent = await StreamingAgent.launch(options);
    const failed = new Promise<AgentFailure>((resolve) => agent.once('failure', resolve));
    const seen: string[] = [];
    await assert.rejects(
      (async () => {
        for await (const m of agent.messages()) seen.push(m.kind);
      })(),
      (error: AgentFailure) => error.kind === kind && words.test(error.message),
    );
    assert.equal((await failed).kind, kind);
    if (scenario !== 'truncated') assert.deepEqual(seen, ['frame']);
    if (kind === FailureKind.Malformed && agent.failure?.fault?.kind !== FaultKind.Truncated)
      assert.equal(agent.failure?.fault?.kind, FaultKind.BadMagic);
    const report = await agent.stop();
    assert.notEqual(report.exit, undefined);
    assert.equal(isAlive(agent.pid!), false);
  });
}

test('an agent that ignores Stop and SIGTERM is killed after the time-out', async () => {
  const agent = await StreamingAgent.launch(fakeAgent('deaf', { stopTimeoutMs: 200 }));
  const report = await agent.stop();
  assert.equal(report.forced, true);
  assert.equal(report.exit.signal, 'SIGKILL');
  assert.match(report.text, /did not end after Stop; ended it: killed by signal SIGKILL/);
});

test('aborting stops the agent, and fails a launch that waits for Hello', async () => {
  const controller = new AbortController();
  const agent = await StreamingAgent.launch(fakeAgent('idle', { signal: controller.signal, stopTimeoutMs: 200 }));
  const exited = new Promise((resolve) => agent.once('exit', resolve));
  controller.abort();
  // 'idle' ignores the end of its input, so only the stop's SIGTERM ends it.
  assert.deepEqual(await exited, { code: null, signal: 'SIGTERM' });
  assert.equal(isAlive(agent.pid!), false);

  const early = new AbortController();
  const launching = StreamingAgent.launch(fakeAgent('silent', { signal: early.signal }));
  setTimeout(() => early.abort(), 50);
  await assert.rejects(launching, (error: AgentFailure) => error.kind === FailureKind.Aborted);
});

test('the agent ends when its parent process exits', async () => {
  const { stdout } = await promisify(execFile)(process.execPath, [path.join(here, 'support', 'parent-of-agent.js')]);
  const pid = Number(stdout.trim());
  assert.ok(pid > 0);
  assert.ok(await until(() => !isAlive(pid), 5000), `agent ${pid} still runs after its parent exited`);
});

test('a program that cannot be started is told', async () => {
  await assert.rejects(StreamingAgent.launch({ agentPath: '/nonexistent/media-agent' }), (error: AgentFailure) => {
    assert.equal(error.kind, FailureKind.NotStarted);
    assert.match(error.message, /could not start \/nonexistent\/media-agent: .*ENOENT/);
    return true;
  });
});

test('values outside the protocol\'s fields are refused with a RangeError that names the field', async (t) => {
  const streaming = await StreamingAgent.launch(fakeAgent('echo'));
  const render = await RenderAgent.launch(fakeAgent('echo'));
  t.after(() => Promise.all([streaming.stop(), render.stop()]));
  const window = 0x1234;
  const cases: [string, () => unknown, RegExp][] = [
    ['configure fps -1', () => streaming.configure({ fps: -1 }), /fps is a whole number from 0 to 4294967295, not -1/],
    ['configure fps NaN', () => streaming.configure({ fps: NaN }), /fps .* not NaN/],
    ['configure maxWidth 2^32', () => streaming.configure({ maxWidth: 2 ** 32 }), /maxWidth .* not 4294967296/],
    ['configure bitrate 1.5', () => streaming.configure({ bitrateKbps: 1.5 }), /bitrateKbps .* not 1.5/],
    ['configure monitor Infinity', () => streaming.configure({ monitor: Infinity }), /monitor .* not Infinity/],
    ['configure flags as text', () => streaming.configure({ flags: '1' as unknown as number }), /flags .* not "1"/],
    ['configure key-frame interval null', () => streaming.configure({ keyFrameIntervalMs: null as unknown as number }), /keyFrameIntervalMs .* not null/],
    ['attachWindow width -1', () => render.attachWindow({ window, width: -1, height: 1, scaleMode: ScaleMode.Fit }), /width .* not -1/],
    ['attachWindow height NaN', () => render.attachWindow({ window, width: 1, height: NaN, scaleMode: ScaleMode.Fit }), /height .* not NaN/],
    ['attachWindow scale mode 3', () => render.attachWindow({ window, width: 1, height: 1, scaleMode: 3 as ScaleMode }), /scaleMode is one of ScaleMode/],
    ['attachWindow window -1', () => render.attachWindow({ window: -1, width: 1, height: 1, scaleMode: ScaleMode.Fit }), /window handle .* not -1/],
    ['attachWindow window -1n', () => render.attachWindow({ window: -1n, width: 1, height: 1, scaleMode: ScaleMode.Fit }), /window handle .* not -1n/],
    ['attachWindow window 2^64', () => render.attachWindow({ window: 2n ** 64n, width: 1, height: 1, scaleMode: ScaleMode.Fit }), /window handle .* not 18446744073709551616n/],
    ['attachWindow window 2^53 + 2 as a number', () => render.attachWindow({ window: 2 ** 53 + 2, width: 1, height: 1, scaleMode: ScaleMode.Fit }), /window handle/],
    ['attachWindow value -1', () => render.attachWindow({ window, width: 1, height: 1, scaleMode: ScaleMode.Fit }, -1), /header value .* not -1/],
    ['accessUnit width 2^32', () => render.accessUnit(2 ** 32, 1, Buffer.alloc(1)), /width .* not 4294967296/],
    ['accessUnit height -1', () => render.accessUnit(1, -1, Buffer.alloc(1)), /height .* not -1/],
    ['accessUnit value NaN', () => render.accessUnit(1, 1, Buffer.alloc(1), NaN), /header value .* not NaN/],
    ['accessUnit above 64 MiB', () => render.accessUnit(1, 1, Buffer.alloc(64 * 1024 * 1024)), /above the agent's limit/],
    ['setScaleMode -1', () => render.setScaleMode(-1 as ScaleMode), /scaleMode .* not -1/],
  ];
  const heard: InboundMessage[] = [];
  for (const agent of [streaming, render]) agent.on('message', (m) => heard.push(m));
  for (const [name, call, words] of cases) assert.throws(call, (e: Error) => e instanceof RangeError && words.test(e.message), name);
  // Nothing of a refused call reached the agent: the next message it hears is the next sent.
  assert.ok(streaming.configure({ fps: 0xffffffff, maxWidth: undefined }));
  assert.ok(render.setScaleMode(ScaleMode.Center));
  await until(() => heard.length === 2, 2000);
  const configure = heard.map(echoed).find((b) => b?.readUInt16LE(6) === 2)!;
  assert.equal(configure.readUInt32LE(24), 0xffffffff, 'fps as given');
  assert.equal(configure.readUInt32LE(28), 1920, 'maxWidth undefined keeps the default');
  const scaleMode = Buffer.from(vectorBytes('set_scale_mode.bin'));
  scaleMode.writeUInt32LE(ScaleMode.Center, 20);
  assert.ok(heard.map(echoed).some((b) => b?.equals(scaleMode)));
});

test('render mode: accessUnit() refuses units while the agent\'s input is full, drained() says when to go on', async (t) => {
  const limit = 256 * 1024;
  const agent = await RenderAgent.launch(fakeAgent('late-reader', { inputLimitBytes: limit }));
  const unit = (n: number) => Buffer.alloc(60 * 1024, n & 0xff);
  let sent = 0;
  let sum = 0;
  let refusals = 0;
  let most = 0;
  // The agent reads nothing for a second: units are taken until its input is full.
  while (sent < 200) {
    if (agent.accessUnit(64, 64, unit(sent), sent)) {
      sum += sent & 0xff;
      sent += 1;
      most = Math.max(most, agent.pendingInputBytes);
      continue;
    }
    refusals += 1;
    if (refusals === 1) assert.ok(sent > 0 && sent < 20, `${sent} units taken before the first refusal`);
    await agent.drained();
    assert.ok(agent.pendingInputBytes < limit, 'room again after drained()');
  }
  t.diagnostic(`200 units of 60 KiB: ${refusals} refusals, at most ${most} bytes waiting (limit ${limit})`);
  assert.ok(refusals > 0);
  assert.ok(most < limit + unit(0).length + 100, `at most ${most} bytes waiting`);
  const counted = new Promise<string>((resolve) => agent.once('status', (s) => resolve(s.text)));
  await agent.stop();
  assert.equal(await counted, `200 ${sum}`, 'every unit taken reached the agent, in full');
  assert.equal(agent.accessUnit(64, 64, unit(0)), false, 'no unit is taken once stopped');
  await agent.drained();
});

test('one process exit listener serves every agent', async () => {
  const before = process.listenerCount('exit');
  let warned = false;
  const onWarning = (w: Error) => (warned ||= w.name === 'MaxListenersExceededWarning');
  process.on('warning', onWarning);
  const agents = await Promise.all(Array.from({ length: 12 }, () => StreamingAgent.launch(fakeAgent('echo'))));
  assert.equal(process.listenerCount('exit'), before + 1);
  await Promise.all(agents.map((a) => a.stop()));
  assert.equal(process.listenerCount('exit'), before);
  await new Promise((r) => setImmediate(r));
  process.off('warning', onWarning);
  assert.equal(warned, false);
});

test('the agent runs in a process group of its own', async () => {
  const agent = await StreamingAgent.launch(fakeAgent('echo'));
  const group = (pid: number) => Number(execFileSync('ps', ['-o', 'pgid=', '-p', String(pid)]).toString().trim());
  assert.equal(group(agent.pid!), agent.pid, 'it leads its own group');
  assert.notEqual(group(agent.pid!), group(process.pid));
  await agent.stop();
});
