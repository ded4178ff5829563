// The client's message layouts against the vectors that the C++ client is checked against too:
// every inbound file decodes to what the manifest says, every outbound builder gives a file's
// exact bytes, every malformed file is refused for the manifest's reason.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { MessageReader } from '../src/messages.js';
import { StreamConfig, accessUnitMessage, attachWindowMessage, configureMessage, message, scaleModeMessage } from '../src/wire.js';
import { VectorEntry, vectorBytes, vectorEntries } from './support/vectors.js';

function decodeOne(bytes: Buffer) {
  const reader = new MessageReader();
  const messages = reader.push(bytes);
  return { messages, fault: reader.fault ?? reader.end() };
}

function outboundBytes(e: VectorEntry): Buffer {
  switch (e.type) {
    case 2:
      return configureMessage(e.config as StreamConfig);
    case 20: {
      const attach = e.attach as { window: string; width: number; height: number; scaleMode: number };
      return attachWindowMessage({ ...attach, window: BigInt(attach.window) }, e.value);
    }
    case 21:
      return accessUnitMessage(e.width as number, e.height as number, vectorBytes(e.accessUnitFile!), e.value);
    case 22:
      return scaleModeMessage(e.mode as number);
    default:
      return message(e.type!);
  }
}

for (const e of vectorEntries()) {
  test(`vector ${e.file} (${e.direction})`, () => {
    const bytes = vectorBytes(e.file);
    if (e.direction === 'outbound') {
      assert.deepEqual(outboundBytes(e), bytes);
      return;
    }
    const { messages, fault } = decodeOne(bytes);
    if (e.direction === 'malformed') {
      assert.equal(messages.length, 0);
      assert.equal(fault?.kind, e.fault);
      assert.equal(fault?.offset, 0);
      return;
    }
    assert.equal(fault, undefined);
    assert.equal(messages.length, 1);
    const [m] = messages;
    assert.equal(m.kind, e.kind);
    switch (m.kind) {
      case 'frame':
        assert.equal(m.value, e.value);
        assert.deepEqual(m.preamble, e.preamble);
        assert.deepEqual(m.accessUnit, vectorBytes(e.accessUnitFile!));
        break;
      case 'telemetry':
      case 'renderTelemetry':
        assert.equal(m.value, e.value);
        assert.deepEqual(m.record, e.record);
        break;
      case 'status':
        assert.equal(m.value, e.value);
        assert.equal(m.text, e.text);
        break;
      case 'other':
        assert.equal(m.type, e.type);
        assert.equal(m.value, e.value);
        assert.equal(m.payload.toString('hex'), e.payloadHex);
        break;
      default:
        break;
    }
  });
}

test('Electron native window handles are read as the agent reads a u64', () => {
  const expected = vectorBytes('attach_window.bin');
  const asBuffer = Buffer.alloc(8);
  asBuffer.writeBigUInt64LE(0x1122334455667788n);
  assert.deepEqual(attachWindowMessage({ window: asBuffer, width: 1280, height: 720, scaleMode: 2 }, 9), expected);
  const xid = Buffer.alloc(4);
  xid.writeUInt32LE(0x04a00007);
  const fromXid = attachWindowMessage({ window: xid, width: 1, height: 1, scaleMode: 0 });
  assert.equal(fromXid.readBigUInt64LE(20), 0x04a00007n);
  assert.throws(() => attachWindowMessage({ window: Buffer.alloc(6), width: 1, height: 1, scaleMode: 0 }), RangeError);
});
