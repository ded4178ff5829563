// Reassembly of the agent's output across any chunking of the pipe, and the words and byte
// offsets of each way the framing breaks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FaultKind, InboundMessage, MessageReader } from '../src/messages.js';
import { message } from '../src/wire.js';
import { vectorBytes, vectorEntries } from './support/vectors.js';

const inbound = vectorEntries().filter((e) => e.direction === 'inbound');
const stream = Buffer.concat(inbound.map((e) => vectorBytes(e.file)));
const boundaries = inbound.reduce<number[]>((at, e) => [...at, (at.at(-1) ?? 0) + vectorBytes(e.file).length], []);

function splitBy(bytes: Buffer, sizes: () => number): Buffer[] {
  const chunks: Buffer[] = [];
  for (let at = 0; at < bytes.length; ) {
    const size = Math.max(1, Math.min(sizes(), bytes.length - at));
    chunks.push(bytes.subarray(at, at + size));
    at += size;
  }
  return chunks;
}

// A small linear congruential generator, so that a failing chunking can be replayed.
function seeded(seed: number, max: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2 ** 31;
    return 1 + (state % max);
  };
}

function readAll(chunks: Buffer[]): { messages: InboundMessage[]; reader: MessageReader } {
  const reader = new MessageReader();
  const messages = chunks.flatMap((chunk) => reader.push(chunk));
  reader.end();
  return { messages, reader };
}

const chunkings: [string, Buffer[]][] = [
  ['one chunk', [stream]],
  ['single bytes', splitBy(stream, () => 1)],
  ['19-byte pieces, one short of a header', splitBy(stream, () => 19)],
  ['21-byte pieces, one past a header', splitBy(stream, () => 21)],
  ['cuts one byte after every message boundary', boundaries.map((end, i) => stream.subarray(i === 0 ? 0 : boundaries[i - 1] + 1, end + 1))],
  ['empty chunks between pieces', splitBy(stream, () => 100).flatMap((c) => [Buffer.alloc(0), c])],
  ...[1, 2, 3].map((seed): [string, Buffer[]] => [`seeded random pieces (seed ${seed})`, splitBy(stream, seeded(seed, 700))]),
];

for (const [name, chunks] of chunkings) {
  test(`every message arrives whole and in order: ${name}`, () => {
    assert.equal(Buffer.concat(chunks).length, stream.length);
    const { messages, reader } = readAll(chunks);
    assert.equal(reader.fault, undefined);
    assert.deepEqual(
      messages.map((m) => m.kind),
      inbound.map((e) => e.kind),
    );
    const frame = messages.find((m) => m.kind === 'frame');
    assert.deepEqual(frame?.kind === 'frame' && frame.accessUnit, vectorBytes('key_frame.h264'));
  });
}

const good = Buffer.concat([vectorBytes('hello.bin'), vectorBytes('encoded_frame_key.bin'), vectorBytes('status.bin')]);

const faults: { name: string; tail: Buffer; kind: FaultKind; words: RegExp }[] = [
  { name: 'wrong magic', tail: vectorBytes('bad_magic.bin'), kind: FaultKind.BadMagic, words: /wrong magic bytes 58 56 52 41/ },
  { name: 'another version', tail: vectorBytes('bad_version.bin'), kind: FaultKind.BadVersion, words: /protocol version 2, expected 1/ },
  { name: 'oversize length', tail: vectorBytes('oversize_length.bin'), kind: FaultKind.OversizeLength, words: /payload length 67108865 above the limit/ },
  { name: 'short preamble', tail: vectorBytes('short_preamble.bin'), kind: FaultKind.ShortPreamble, words: /EncodedFrame of 100 payload bytes, shorter than its 144-byte preamble/ },
  { name: 'data length', tail: vectorBytes('data_length_mismatch.bin'), kind: FaultKind.DataLengthMismatch, words: /announces 10 access-unit bytes but carries 6/ },
  { name: 'short telemetry', tail: vectorBytes('short_telemetry.bin'), kind: FaultKind.ShortTelemetry, words: /Telemetry of 307 payload bytes/ },
  { name: 'end inside a header', tail: vectorBytes('status.bin').subarray(0, 7), kind: FaultKind.Truncated, words: /ended 7 bytes into a 20-byte header/ },
  { name: 'end inside a payload', tail: vectorBytes('telemetry.bin').subarray(0, 120), kind: FaultKind.Truncated, words: /ended 100 bytes into the 308-byte payload of Telemetry/ },
];

for (const { name, tail, kind, words } of faults) {
  for (const [how, sizes] of [
    ['whole', () => 1 << 30],
    ['in 5-byte pieces', () => 5],
  ] as const) {
    test(`a fault is told with its byte offset: ${name}, ${how}`, () => {
      // Good messages after the fault must not be delivered.
      const bytes = Buffer.concat([good, tail, ...(kind === FaultKind.Truncated ? [] : [vectorBytes('hello.bin')])]);
      const { messages, reader } = readAll(splitBy(bytes, sizes));
      assert.deepEqual(
        messages.map((m) => m.kind),
        ['hello', 'frame', 'status'],
      );
      assert.equal(reader.fault?.kind, kind);
      assert.equal(reader.fault?.offset, good.length);
      assert.equal(reader.fault?.messageIndex, 4);
      assert.match(reader.fault!.message, words);
      assert.match(reader.fault!.message, new RegExp(`in message 4 at byte ${good.length} of the agent's output`));
    });
  }
}

test('text fields end at their first zero or fill their field', () => {
  const payload = Buffer.alloc(308);
  payload.fill('A', 52, 116); // an encoder name with no terminator
  payload.write('ok\0junk', 148, 'latin1');
  const { messages } = readAll([message(7, payload, 1)]);
  assert.equal(messages[0].kind, 'telemetry');
  if (messages[0].kind !== 'telemetry') return;
  assert.equal(messages[0].record.encoderName, 'A'.repeat(64));
  assert.equal(messages[0].record.status, 'ok');
});

test('a stream that ends between two messages has no fault', () => {
  const reader = new MessageReader();
  reader.push(good);
  assert.equal(reader.end(), undefined);
});
