// Both modes of the real agent (MEDIA_AGENT_PATH) through this client, on a painted private
// Xvfb: streaming mode's frames start at a key frame whose parameter sets configure WebCodecs
// and its telemetry follows the 30th frame; render mode draws those very frames into a window
// and reports RenderTelemetry; both end with exit code 0 on stop().
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { RenderAgent, StreamingAgent } from '../src/agent.js';
import { EncodedFrameMessage, RenderTelemetryMessage, TelemetryMessage } from '../src/messages.js';
import { decoderConfig } from '../src/webcodecs.js';
import { FrameFlags, ScaleMode } from '../src/wire.js';
import { MovingPicture, RootPainter, XvfbServer } from './support/x-screen.js';

const agentPath = process.env.MEDIA_AGENT_PATH;
const skip = agentPath ? false : 'MEDIA_AGENT_PATH names no agent';

let xvfb: XvfbServer;
let painter: RootPainter;
let picture: MovingPicture;
const frames: EncodedFrameMessage[] = [];

before(async () => {
  if (skip) return;
  xvfb = await XvfbServer.start('640x480x24');
  painter = await RootPainter.connect(xvfb.display);
  picture = MovingPicture.quarters(painter);
  picture.start();
});

after(async () => {
  if (skip) return;
  picture?.stop();
  await xvfb?.stop();
});

test('streaming mode: a key frame first, WebCodecs settings from it, telemetry after 30 frames', { skip }, async () => {
  const agent = await StreamingAgent.launch({ agentPath: agentPath!, env: { ...process.env, DISPLAY: xvfb.display } });
  assert.ok(agent.configure({ fps: 30, maxWidth: 320 }));
  assert.ok(agent.start());
  let telemetry: TelemetryMessage | undefined;
  for await (const m of agent.messages()) {
    if (m.kind === 'frame') frames.push(m);
    if (m.kind === 'telemetry') telemetry ??= m;
    if (frames.length >= 40 && telemetry) break;
  }
  const report = await agent.stop();
  assert.equal(report.text, 'exit code 0');
  assert.equal(agent.failure, undefined);

  const [first] = frames;
  assert.ok((first.preamble.flags & FrameFlags.KeyFrame) !== 0, 'the first frame is a key frame');
  assert.deepEqual([first.preamble.width, first.preamble.height], [320, 240]);
  assert.equal(first.value, first.preamble.frameNumber);
  assert.equal(first.preamble.dataLength, first.accessUnit.length);
  const config = decoderConfig(first.accessUnit, first.preamble);
  assert.match(config?.codec ?? '', /^avc1\.[0-9a-f]{6}$/);
  // Telemetry follows the 30th frame sent and carries its number.
  assert.ok(frames.some((f) => f.value === telemetry!.value));
  assert.equal(telemetry!.record.framesSent, 30);
  assert.equal(telemetry!.record.width, 320);
  assert.equal(telemetry!.record.encoderName, first.preamble.encoderName);
});

test('render mode: the streamed frames drawn into a window, RenderTelemetry after the 30th', { skip }, async () => {
  assert.ok(frames.length >= 40, 'the streaming test recorded the frames');
  const agent = await RenderAgent.launch({ agentPath: agentPath!, env: { ...process.env, DISPLAY: xvfb.display } });
  const drawn = new Promise<RenderTelemetryMessage>((resolve) => agent.once('renderTelemetry', resolve));
  const window = Buffer.alloc(8);
  window.writeBigUInt64LE(BigInt(painter.root));
  assert.ok(agent.attachWindow({ window, width: 320, height: 240, scaleMode: ScaleMode.Stretch }, 7));
  frames.forEach((f, i) => agent.accessUnit(f.preamble.width, f.preamble.height, f.accessUnit, 100 + i));
  const telemetry = await Promise.race([
    drawn,
    new Promise<never>((_, reject) => setTimeout(() => reject(new Error('no RenderTelemetry within 30 s')), 30_000).unref()),
  ]);
  assert.ok(telemetry.value >= 129 && telemetry.value < 100 + frames.length, `value ${telemetry.value}`);
  assert.deepEqual([telemetry.record.width, telemetry.record.height], [320, 240]);
  assert.equal((await agent.stop()).text, 'exit code 0');
  assert.equal(agent.failure, undefined);
});
