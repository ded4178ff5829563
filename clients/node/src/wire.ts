// The agent's wire format: the 20-byte header, the message catalogue, the records the agent
// sends (144-byte frame preamble, 308-byte telemetry record) and the whole bytes of each message
// a parent sends. All fields are little-endian; text fields are zero-padded ASCII.

export const MAGIC = Buffer.from('KVRA', 'latin1');
export const PROTOCOL_VERSION = 1;
export const HEADER_SIZE = 20;
/** The largest payload the agent writes or accepts, this value included. */
export const MAX_PAYLOAD_LENGTH = 64 * 1024 * 1024;
export const FRAME_PREAMBLE_SIZE = 144;
export const TELEMETRY_RECORD_SIZE = 308;
export const ACCESS_UNIT_HEADER_SIZE = 32;

export enum MessageType {
  Hello = 1,
  Configure = 2,
  Start = 3,
  Pause = 4,
  RequestKeyFrame = 5,
  EncodedFrame = 6,
  Telemetry = 7,
  Status = 8,
  Stop = 9,
  AttachWindow = 20,
  AccessUnit = 21,
  SetScaleMode = 22,
  RenderTelemetry = 24,
}

/** Bits of FramePreamble.flags and TelemetryRecord.flags. */
export const FrameFlags = {
  KeyFrame: 1,
  HardwareEncoder: 2,
  DuplicationSource: 4,
  GdiSource: 8,
  GpuPipeline: 16,
} as const;

/** Option bits of StreamConfig.flags. */
export const StreamFlags = {
  DrawCursor: 1,
  PreferHardwareEncoder: 2,
  AllowGdiFallback: 4,
  UseGpuPipeline: 8,
} as const;

export enum ScaleMode {
  Fit = 0,
  Stretch = 1,
  Center = 2,
}

export interface MessageHeader {
  magic: Buffer;
  version: number;
  type: number;
  payloadLength: number;
  /** The header's 64-bit value; exact up to 2^53. */
  value: number;
}

export interface FramePreamble {
  width: number;
  height: number;
  dataLength: number;
  flags: number;
  frameNumber: number;
  /** 100-ns units. */
  timestamp: number;
  captureMs: number;
  encodeMs: number;
  captureFps: number;
  sendFps: number;
  encoderName: string;
  pipeline: string;
}

export interface TelemetryRecord {
  captureFps: number;
  sendFps: number;
  captureMs: number;
  encodeMs: number;
  framesCaptured: number;
  framesSent: number;
  framesDropped: number;
  width: number;
  height: number;
  flags: number;
  encoderName: string;
  pipeline: string;
  status: string;
}

export interface StreamConfig {
  /** 1 is the first monitor; 0 the first output or the virtual screen. */
  monitor: number;
  fps: number;
  maxWidth: number;
  bitrateKbps: number;
  keyFrameIntervalMs: number;
  /** StreamFlags bits. */
  flags: number;
}

export const DEFAULT_STREAM_CONFIG: Readonly<StreamConfig> = {
  monitor: 1,
  fps: 60,
  maxWidth: 1920,
  bitrateKbps: 12000,
  keyFrameIntervalMs: 750,
  flags: 0,
};

export interface AttachWindow {
  /** The parent window: an HWND or X window id, or the buffer of Electron's getNativeWindowHandle(). */
  window: WindowHandle;
  width: number;
  height: number;
  scaleMode: ScaleMode;
}

export type WindowHandle = bigint | number | Uint8Array;

const U32_MAX = 0xffff_ffff;

/**
 * `value` as a u32 field of the protocol: a whole number from 0 to 2^32 - 1, else a RangeError
 * that names the field. Nothing is wrapped or rounded.
 */
export function checkU32(field: string, value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > U32_MAX)
    throw new RangeError(`${field} is a whole number from 0 to ${U32_MAX}, not ${describe(value)}`);
  return value;
}

/** `value` as a u64 field: a whole number (exact: a safe integer, or a bigint) from 0 to 2^64 - 1. */
export function checkU64(field: string, value: unknown): bigint {
  const whole = typeof value === 'bigint' || (typeof value === 'number' && Number.isSafeInteger(value));
  if (!whole || BigInt(value) < 0n || BigInt(value) > 0xffff_ffff_ffff_ffffn)
    throw new RangeError(`${field} is a whole number from 0 to 2^64 - 1, not ${describe(value)}`);
  return BigInt(value);
}

function checkScaleMode(mode: unknown): ScaleMode {
  if (typeof mode !== 'number' || !Object.values(ScaleMode).includes(mode))
    throw new RangeError(`scaleMode is one of ScaleMode (Fit, Stretch, Center), not ${describe(mode)}`);
  return mode;
}

function describe(value: unknown): string {
  if (typeof value === 'bigint') return `${value}n`;
  if (typeof value === 'string') return JSON.stringify(value);
  return String(value);
}

function u64(bytes: Buffer, offset: number): number {
  return Number(bytes.readBigUInt64LE(offset));
}

function text(bytes: Buffer, offset: number, size: number): string {
  const field = bytes.subarray(offset, offset + size);
  const end = field.indexOf(0);
  return field.subarray(0, end < 0 ? size : end).toString('latin1');
}

export function parseHeader(bytes: Buffer): MessageHeader {
  return {
    magic: Buffer.from(bytes.subarray(0, 4)),
    version: bytes.readUInt16LE(4),
    type: bytes.readUInt16LE(6),
    payloadLength: bytes.readUInt32LE(8),
    value: u64(bytes, 12),
  };
}

/** The preamble at the start of an EncodedFrame payload; the caller checks the length. */
export function parseFramePreamble(payload: Buffer): FramePreamble {
  return {
    width: payload.readUInt32LE(0),
    height: payload.readUInt32LE(4),
    dataLength: payload.readUInt32LE(8),
    flags: payload.readUInt32LE(12),
    frameNumber: u64(payload, 16),
    timestamp: u64(payload, 24),
    captureMs: payload.readFloatLE(32),
    encodeMs: payload.readFloatLE(36),
    captureFps: payload.readFloatLE(40),
    sendFps: payload.readFloatLE(44),
    encoderName: text(payload, 48, 64),
    pipeline: text(payload, 112, 32),
  };
}

/** The record of a Telemetry or RenderTelemetry payload; the caller checks the length. */
export function parseTelemetryRecord(payload: Buffer): TelemetryRecord {
  return {
    captureFps: payload.readFloatLE(0),
    sendFps: payload.readFloatLE(4),
    captureMs: payload.readFloatLE(8),
    encodeMs: payload.readFloatLE(12),
    framesCaptured: u64(payload, 16),
    framesSent: u64(payload, 24),
    framesDropped: u64(payload, 32),
    width: payload.readUInt32LE(40),
    height: payload.readUInt32LE(44),
    flags: payload.readUInt32LE(48),
    encoderName: text(payload, 52, 64),
    pipeline: text(payload, 116, 32),
    status: text(payload, 148, 160),
  };
}

/** A whole message: header and payload in one buffer, so that one write puts it on the pipe. */
export function message(type: MessageType | number, payload: Uint8Array = Buffer.alloc(0), value: number | bigint = 0): Buffer {
  const header = checkU64('the header value', value);
  if (payload.length > MAX_PAYLOAD_LENGTH)
    throw new RangeError(`a payload of ${payload.length} bytes is above the agent's limit of ${MAX_PAYLOAD_LENGTH}`);
  const bytes = Buffer.alloc(HEADER_SIZE + payload.length);
  MAGIC.copy(bytes, 0);
  bytes.writeUInt16LE(PROTOCOL_VERSION, 4);
  bytes.writeUInt16LE(type, 6);
  bytes.writeUInt32LE(payload.length, 8);
  bytes.writeBigUInt64LE(header, 12);
  bytes.set(payload, HEADER_SIZE);
  return bytes;
}

export function configureMessage(config: StreamConfig): Buffer {
  const payload = Buffer.alloc(24);
  const fields = ['monitor', 'fps', 'maxWidth', 'bitrateKbps', 'keyFrameIntervalMs', 'flags'] as const;
  fields.forEach((field, i) => payload.writeUInt32LE(checkU32(field, config[field]), i * 4));
  return message(MessageType.Configure, payload);
}

/**
 * The handle as the agent reads it: a u64. A buffer is read as the native-endian handle that
 * Electron's getNativeWindowHandle() returns (4 bytes for an X window id, 8 for an HWND).
 */
export function windowHandleValue(window: WindowHandle): bigint {
  if (typeof window === 'bigint' || typeof window === 'number') return checkU64('the window handle', window);
  const bytes = Buffer.from(window.buffer, window.byteOffset, window.byteLength);
  if (bytes.length === 8) return bytes.readBigUInt64LE(0);
  if (bytes.length === 4) return BigInt(bytes.readUInt32LE(0));
  throw new RangeError(`a native window handle has 4 or 8 bytes, not ${bytes.length}`);
}

export function attachWindowMessage(attach: AttachWindow, value: number | bigint = 0): Buffer {
  const payload = Buffer.alloc(24);
  payload.writeBigUInt64LE(windowHandleValue(attach.window), 0);
  payload.writeUInt32LE(checkU32('width', attach.width), 8);
  payload.writeUInt32LE(checkU32('height', attach.height), 12);
  payload.writeUInt32LE(checkScaleMode(attach.scaleMode), 20);
  return message(MessageType.AttachWindow, payload, value);
}

export function accessUnitMessage(width: number, height: number, data: Uint8Array, value: number | bigint = 0): Buffer {
  checkU32('width', width);
  checkU32('height', height);
  const payload = Buffer.alloc(ACCESS_UNIT_HEADER_SIZE + data.length);
  payload.writeUInt32LE(width, 0);
  payload.writeUInt32LE(height, 4);
  payload.writeUInt32LE(data.length, 8);
  payload.set(data, ACCESS_UNIT_HEADER_SIZE);
  return message(MessageType.AccessUnit, payload, value);
}

export function scaleModeMessage(mode: ScaleMode): Buffer {
  const payload = Buffer.alloc(4);
  payload.writeUInt32LE(checkScaleMode(mode), 0);
  return message(MessageType.SetScaleMode, payload);
}
