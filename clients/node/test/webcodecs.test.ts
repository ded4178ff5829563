// The WebCodecs helper on real access units of the agent (tests/vectors).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { annexBToAvc, avcDescription, chunkOptions, codecString, decoderConfig, findParameterSets, nalType, splitAnnexB } from '../src/webcodecs.js';
import { vectorBytes } from './support/vectors.js';

const key = vectorBytes('key_frame.h264');
const delta = vectorBytes('delta_frame.h264');

test('a key frame gives its codec string and avcC from its SPS and PPS', () => {
  const sets = findParameterSets(key);
  assert.ok(sets);
  assert.equal(codecString(sets.sps), 'avc1.42c01f');
  const avcc = avcDescription(sets);
  assert.deepEqual([...avcc.subarray(0, 6)], [1, 0x42, 0xc0, 0x1f, 0xff, 0xe1]);
  assert.equal((avcc[6] << 8) | avcc[7], sets.sps.length);
  assert.deepEqual(Buffer.from(avcc.subarray(8, 8 + sets.sps.length)), Buffer.from(sets.sps));
  assert.equal(avcc[8 + sets.sps.length], 1);
  assert.deepEqual(Buffer.from(avcc.subarray(11 + sets.sps.length)), Buffer.from(sets.pps));
  assert.deepEqual(decoderConfig(key, { width: 640, height: 480 }), {
    codec: 'avc1.42c01f',
    codedWidth: 640,
    codedHeight: 480,
    optimizeForLatency: true,
  });
  assert.deepEqual(decoderConfig(key, { width: 640, height: 480 }, 'avc')?.description, avcc);
});

test('a delta frame has no parameter sets', () => {
  assert.equal(findParameterSets(delta), undefined);
  assert.equal(decoderConfig(delta, { width: 640, height: 480 }), undefined);
});

test('Annex B splits at three- and four-byte start codes and converts to length prefixes', () => {
  const cases: [string, number[], number[][]][] = [
    ['four-byte codes', [0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2], [[0x67, 1], [0x68, 2]]],
    ['three-byte codes', [0, 0, 1, 0x65, 9, 9, 0, 0, 1, 0x06, 3], [[0x65, 9, 9], [0x06, 3]]],
    ['no start code', [0x65, 1, 2], []],
  ];
  for (const [name, bytes, units] of cases)
    assert.deepEqual(splitAnnexB(Uint8Array.from(bytes)).map((u) => [...u]), units, name);
  const types = splitAnnexB(key).map(nalType);
  assert.deepEqual(types.slice(0, 2), [7, 8]);
  assert.ok(types.includes(5));
  const avc = annexBToAvc(key);
  const view = new DataView(avc.buffer, avc.byteOffset);
  let at = 0;
  const lengths: number[] = [];
  while (at < avc.length) {
    lengths.push(view.getUint32(at));
    at += 4 + view.getUint32(at);
  }
  assert.equal(at, avc.length);
  assert.deepEqual(lengths, splitAnnexB(key).map((u) => u.length));
});

test('chunk options take the key flag and the 100-ns timestamp of the preamble', () => {
  assert.deepEqual(chunkOptions({ flags: 5, timestamp: 333333 }, key), { type: 'key', timestamp: 33333, data: key });
  assert.equal(chunkOptions({ flags: 4, timestamp: 0 }, delta).type, 'delta');
  assert.deepEqual(chunkOptions({ flags: 4, timestamp: 0 }, delta, 'avc').data, annexBToAvc(delta));
});
