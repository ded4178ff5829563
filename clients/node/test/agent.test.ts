// The agent as a child process, driven against a stand-in that misbehaves on purpose: what
// each way of going wrong is called, that nothing waits without a bound, and that the child is
// ended on stop(), on abort and when the parent exits.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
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
