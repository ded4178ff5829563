// The reader of the agent's output, fed a stream cut where the input says (chunking.ts). A parent
// relies on it for: no exception, whatever the bytes; exactly the messages that the framing
// holds, each carrying the payload its header declares; a stop at the first fault, told as a
// ProtocolFault at the first byte of the message at fault; and the same result however the pipe
// cuts the stream. The framing is walked here a second time, plainly, as the oracle.
import { isDeepStrictEqual } from 'node:util';

import { FaultKind, InboundMessage, MessageReader, ProtocolFault } from '../src/messages.js';
import {
  FRAME_PREAMBLE_SIZE,
  HEADER_SIZE,
  MAGIC,
  MAX_PAYLOAD_LENGTH,
  MessageType,
  PROTOCOL_VERSION,
  TELEMETRY_RECORD_SIZE,
} from '../src/wire.js';
import { cutInput } from './chunking.js';

interface Framed {
  at: number;
  type: number;
  value: number;
  payload: Buffer;
}

/** Where the framing of a stream stops, and why. */
type FramingEnd = 'clean' | 'truncated' | FaultKind.BadMagic | FaultKind.BadVersion | FaultKind.OversizeLength;

function frame(stream: Buffer): { messages: Framed[]; end: FramingEnd; endAt: number } {
  const messages: Framed[] = [];
  let at = 0;
  for (;;) {
    const left = stream.length - at;
    if (left === 0) return { messages, end: 'clean', endAt: at };
    if (left < HEADER_SIZE) return { messages, end: 'truncated', endAt: at };
    const length = stream.readUInt32LE(at + 8);
    if (!stream.subarray(at, at + 4).equals(MAGIC)) return { messages, end: FaultKind.BadMagic, endAt: at };
    if (stream.readUInt16LE(at + 4) !== PROTOCOL_VERSION) return { messages, end: FaultKind.BadVersion, endAt: at };
    if (length > MAX_PAYLOAD_LENGTH) return { messages, end: FaultKind.OversizeLength, endAt: at };
    if (left - HEADER_SIZE < length) return { messages, end: 'truncated', endAt: at };
    const start = at + HEADER_SIZE;
    messages.push({
      at,
      type: stream.readUInt16LE(at + 6),
      value: Number(stream.readBigUInt64LE(at + 12)),
      payload: stream.subarray(start, start + length),
    });
    at = start + length;
  }
}

/** The fault a whole message of this type and payload is, if any. */
function payloadFault(m: Framed): FaultKind | undefined {
  if (m.type === MessageType.EncodedFrame) {
    if (m.payload.length < FRAME_PREAMBLE_SIZE) return FaultKind.ShortPreamble;
    if (m.payload.readUInt32LE(8) !== m.payload.length - FRAME_PREAMBLE_SIZE) return FaultKind.DataLengthMismatch;
  }
  if ((m.type === MessageType.Telemetry || m.type === MessageType.RenderTelemetry) && m.payload.length < TELEMETRY_RECORD_SIZE)
    return FaultKind.ShortTelemetry;
  return undefined;
}

function require(condition: boolean, promise: string): void {
  if (!condition) throw new Error(`broken promise: ${promise}`);
}

/** The message the reader must make of a framed message without a fault. */
function checkMessage(got: InboundMessage, sent: Framed): void {
  const expected: Record<number, InboundMessage['kind']> = {
    [MessageType.Hello]: 'hello',
    [MessageType.EncodedFrame]: 'frame',
    [MessageType.Telemetry]: 'telemetry',
    [MessageType.RenderTelemetry]: 'renderTelemetry',
    [MessageType.Status]: 'status',
  };
  require(got.kind === (expected[sent.type] ?? 'other'), `type ${sent.type} is read as its kind, not ${got.kind}`);
  if (got.kind !== 'hello') require(got.value === sent.value, 'the header value is carried');
  switch (got.kind) {
    case 'frame':
      require(got.preamble.dataLength === got.accessUnit.length, 'an access unit is as long as its preamble says');
      require(got.accessUnit.equals(sent.payload.subarray(FRAME_PREAMBLE_SIZE)), 'the access unit is the payload after the preamble');
      return;
    case 'status':
      require(got.text === sent.payload.toString('latin1'), 'the status text is the whole payload');
      return;
    case 'other':
      require(got.type === sent.type && got.payload.equals(sent.payload), 'an unknown type keeps its number and payload');
      return;
  }
}

interface Reading {
  messages: InboundMessage[];
  fault: ProtocolFault | undefined;
}

function read(chunks: Buffer[]): Reading {
  const reader = new MessageReader();
  const messages = chunks.flatMap((chunk) => reader.push(chunk));
  const fault = reader.end();
  require(fault === reader.fault, 'end() returns the fault the reader holds');
  if (fault) require(reader.push(Buffer.from(MAGIC)).length === 0, 'a fault is final');
  return { messages, fault };
}

function faultFields(fault: ProtocolFault | undefined): unknown {
  return fault && { kind: fault.kind, offset: fault.offset, messageIndex: fault.messageIndex, message: fault.message };
}

export function fuzz(data: Buffer): void {
  const { stream, chunks } = cutInput(data);
  const reading = read(chunks);
  const whole = read([stream]);
  require(isDeepStrictEqual(reading.messages, whole.messages), 'the messages do not depend on the chunking');
  require(isDeepStrictEqual(faultFields(reading.fault), faultFields(whole.fault)), 'the fault does not depend on the chunking');

  const framed = frame(stream);
  const { messages, fault } = reading;
  require(messages.length <= framed.messages.length, 'no message beyond the framing');
  messages.forEach((m, i) => {
    require(payloadFault(framed.messages[i]) === undefined, 'a message whose payload breaks its type is not delivered');
    checkMessage(m, framed.messages[i]);
  });
  if (fault) {
    require(fault instanceof ProtocolFault && fault.messageIndex === messages.length + 1, 'the fault names the message after the last delivered');
  }
  if (messages.length < framed.messages.length) {
    const atFault = framed.messages[messages.length];
    require(fault?.kind === payloadFault(atFault), `a short delivery stops at a payload fault, not ${fault?.kind}`);
    require(fault?.offset === atFault.at, 'the fault is at the first byte of its message');
    return;
  }
  const expectedKind = framed.end === 'clean' ? undefined : framed.end === 'truncated' ? FaultKind.Truncated : framed.end;
  require(fault?.kind === expectedKind, `the framing ends as ${framed.end}, the reader as ${fault?.kind ?? 'clean'}`);
  if (fault) require(fault.offset === framed.endAt, 'the fault is at the first byte of the message it breaks');
}
