// What the agent sends its parent, reassembled from its output however the pipe cuts it, and
// the plain words for each way that output can break. A fault is final: the framing cannot be
// found again after it, so nothing is decoded past the first one.

import {
  FRAME_PREAMBLE_SIZE,
  FramePreamble,
  HEADER_SIZE,
  MAGIC,
  MAX_PAYLOAD_LENGTH,
  MessageHeader,
  MessageType,
  PROTOCOL_VERSION,
  TELEMETRY_RECORD_SIZE,
  TelemetryRecord,
  parseFramePreamble,
  parseHeader,
  parseTelemetryRecord,
} from './wire.js';

export interface HelloMessage {
  kind: 'hello';
}
export interface EncodedFrameMessage {
  kind: 'frame';
  /** The header's value: the frame number. */
  value: number;
  preamble: FramePreamble;
  /** H.264 Annex B, preamble.dataLength bytes. */
  accessUnit: Buffer;
}
export interface TelemetryMessage {
  kind: 'telemetry';
  /** The frame number of the EncodedFrame it follows. */
  value: number;
  record: TelemetryRecord;
}
export interface RenderTelemetryMessage {
  kind: 'renderTelemetry';
  /** The value of the AccessUnit whose frame completed the count. */
  value: number;
  record: TelemetryRecord;
}
export interface StatusMessage {
  kind: 'status';
  /** Frames sent so far, or the value of the message being handled. */
  value: number;
  text: string;
}
/** A type this client does not know; skipped as the agent skips unknown types. */
export interface OtherMessage {
  kind: 'other';
  type: number;
  value: number;
  payload: Buffer;
}

export type InboundMessage =
  | HelloMessage
  | EncodedFrameMessage
  | TelemetryMessage
  | RenderTelemetryMessage
  | StatusMessage
  | OtherMessage;

export enum FaultKind {
  BadMagic = 'bad-magic',
  BadVersion = 'bad-version',
  OversizeLength = 'oversize-length',
  ShortPreamble = 'short-preamble',
  DataLengthMismatch = 'data-length-mismatch',
  ShortTelemetry = 'short-telemetry',
  /** The output ended inside a message. */
  Truncated = 'truncated',
}

export interface Fault {
  kind: FaultKind;
  reason: string;
}

/** Where and why the agent's output stopped making sense. */
export class ProtocolFault extends Error {
  constructor(
    readonly kind: FaultKind,
    /** The offset in the agent's output of the first byte of the message at fault. */
    readonly offset: number,
    /** 1 for the first message the agent sent. */
    readonly messageIndex: number,
    reason: string,
  ) {
    super(`${reason}, in message ${messageIndex} at byte ${offset} of the agent's output`);
    this.name = 'ProtocolFault';
  }
}

function tooShort(name: string, size: number, needed: number, what: string): string {
  return `${name} of ${size} payload bytes, shorter than its ${needed}-byte ${what}`;
}

/** The message, or the fault's kind and words. */
export function decodeMessage(header: MessageHeader, payload: Buffer): InboundMessage | Fault {
  switch (header.type) {
    case MessageType.Hello:
      return { kind: 'hello' };
    case MessageType.EncodedFrame: {
      if (payload.length < FRAME_PREAMBLE_SIZE)
        return {
          kind: FaultKind.ShortPreamble,
          reason: tooShort('EncodedFrame', payload.length, FRAME_PREAMBLE_SIZE, 'preamble'),
        };
      const preamble = parseFramePreamble(payload);
      const carried = payload.length - FRAME_PREAMBLE_SIZE;
      if (preamble.dataLength !== carried)
        return {
          kind: FaultKind.DataLengthMismatch,
          reason: `EncodedFrame announces ${preamble.dataLength} access-unit bytes but carries ${carried}`,
        };
      return { kind: 'frame', value: header.value, preamble, accessUnit: payload.subarray(FRAME_PREAMBLE_SIZE) };
    }
    case MessageType.Telemetry:
    case MessageType.RenderTelemetry: {
      const name = header.type === MessageType.Telemetry ? 'Telemetry' : 'RenderTelemetry';
      if (payload.length < TELEMETRY_RECORD_SIZE)
        return {
          kind: FaultKind.ShortTelemetry,
          reason: tooShort(name, payload.length, TELEMETRY_RECORD_SIZE, 'record'),
        };
      const record = parseTelemetryRecord(payload);
      return header.type === MessageType.Telemetry
        ? { kind: 'telemetry', value: header.value, record }
        : { kind: 'renderTelemetry', value: header.value, record };
    }
    case MessageType.Status:
      return { kind: 'status', value: header.value, text: payload.toString('latin1') };
    default:
      return { kind: 'other', type: header.type, value: header.value, payload };
  }
}

/** Why the output cannot be read on after this header; undefined when it can. */
export function headerFault(header: MessageHeader): Fault | undefined {
  if (!header.magic.equals(MAGIC)) {
    const hex = [...header.magic].map((b) => b.toString(16).padStart(2, '0')).join(' ');
    return { kind: FaultKind.BadMagic, reason: `wrong magic bytes ${hex} (expected 4b 56 52 41)` };
  }
  if (header.version !== PROTOCOL_VERSION)
    return { kind: FaultKind.BadVersion, reason: `protocol version ${header.version}, expected ${PROTOCOL_VERSION}` };
  if (header.payloadLength > MAX_PAYLOAD_LENGTH)
    return {
      kind: FaultKind.OversizeLength,
      reason: `payload length ${header.payloadLength} above the limit of ${MAX_PAYLOAD_LENGTH}`,
    };
  return undefined;
}

/**
 * Reassembles messages from the agent's output. Feed it every chunk in order with push(); call
 * end() when the output ends. Chunks are kept until a whole header or payload has arrived and
 * are joined once per message part.
 */
export class MessageReader {
  private chunks: Buffer[] = [];
  private buffered = 0;
  private header: MessageHeader | undefined;
  private consumed = 0; // bytes of whole messages before the one being read
  private messages = 0;
  private faultSeen: ProtocolFault | undefined;

  get fault(): ProtocolFault | undefined {
    return this.faultSeen;
  }

  /** The messages that this chunk completes; none once there has been a fault. */
  push(chunk: Buffer): InboundMessage[] {
    if (this.faultSeen || chunk.length === 0) return [];
    this.chunks.push(chunk);
    this.buffered += chunk.length;
    const complete: InboundMessage[] = [];
    for (;;) {
      if (!this.header) {
        if (this.buffered < HEADER_SIZE) break;
        const header = parseHeader(this.take(HEADER_SIZE));
        const fault = headerFault(header);
        if (fault) {
          this.failAt(fault.kind, fault.reason);
          break;
        }
        this.header = header;
      }
      if (this.buffered < this.header.payloadLength) break;
      const payload = this.take(this.header.payloadLength);
      const decoded = decodeMessage(this.header, payload);
      if ('reason' in decoded) {
        this.failAt(decoded.kind, decoded.reason);
        break;
      }
      complete.push(decoded);
      this.messages += 1;
      this.consumed += HEADER_SIZE + this.header.payloadLength;
      this.header = undefined;
    }
    return complete;
  }

  /** The fault of an output that ended inside a message, if it did; undefined between messages. */
  end(): ProtocolFault | undefined {
    if (this.faultSeen) return this.faultSeen;
    if (this.header) {
      const got = this.buffered;
      const type = MessageType[this.header.type] ?? `type ${this.header.type}`;
      this.failAt(
        FaultKind.Truncated,
        `the output ended ${got} bytes into the ${this.header.payloadLength}-byte payload of ${type}`,
      );
    } else if (this.buffered > 0) {
      this.failAt(FaultKind.Truncated, `the output ended ${this.buffered} bytes into a ${HEADER_SIZE}-byte header`);
    }
    return this.faultSeen;
  }

  private failAt(kind: FaultKind, reason: string): void {
    this.faultSeen = new ProtocolFault(kind, this.consumed, this.messages + 1, reason);
    this.chunks = [];
    this.buffered = 0;
  }

  private take(size: number): Buffer {
    if (size === 0) return Buffer.alloc(0);
    let joined: Buffer;
    if (this.chunks[0].length >= size) {
      joined = this.chunks[0];
    } else {
      joined = Buffer.concat(this.chunks, this.buffered);
      this.chunks = [joined];
    }
    const part = joined.subarray(0, size);
    const rest = joined.subarray(size);
    if (rest.length > 0) this.chunks[0] = rest;
    else this.chunks.shift();
    this.buffered -= size;
    return part;
  }
}
