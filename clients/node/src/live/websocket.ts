// The server's side of a WebSocket (RFC 6455) over a node:http upgrade, as much as the live
// view needs: binary and text messages to the page, small text messages from it, ping and
// close. Messages from the page must be masked, unfragmented and at most MAX_INBOUND bytes;
// anything else closes the connection.

import { createHash } from 'node:crypto';
import { EventEmitter } from 'node:events';
import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const MAX_INBOUND = 4096;

const Opcode = { Text: 1, Binary: 2, Close: 8, Ping: 9, Pong: 10 } as const;

export function acceptKey(key: string): string {
  return createHash('sha1').update(key + GUID).digest('base64');
}

/** True when the request asks for a version-13 WebSocket with a well-formed key. */
export function isWebSocketRequest(request: IncomingMessage): boolean {
  const key = request.headers['sec-websocket-key'];
  return (
    request.method === 'GET' &&
    (request.headers.upgrade ?? '').toLowerCase() === 'websocket' &&
    request.headers['sec-websocket-version'] === '13' &&
    typeof key === 'string' &&
    Buffer.from(key, 'base64').length === 16
  );
}

interface SocketEvents {
  text: [string];
  close: [];
}

export class WebSocketConnection extends EventEmitter<SocketEvents> {
  private pending = Buffer.alloc(0);
  private closed = false;

  /**
   * Completes the handshake of a request that isWebSocketRequest() accepted; `head` holds the
   * bytes that came after the request's headers, which may already be the page's first frames.
   */
  constructor(
    request: IncomingMessage,
    private readonly socket: Duplex,
    head: Buffer = Buffer.alloc(0),
  ) {
    super();
    const key = request.headers['sec-websocket-key'] as string;
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${acceptKey(key)}\r\n\r\n`,
    );
    (socket as Duplex & { setNoDelay?: (on: boolean) => void }).setNoDelay?.(true);
    socket.on('data', (chunk: Buffer) => this.receive(chunk));
    socket.on('close', () => this.ended());
    socket.on('error', () => this.ended());
    if (head.length > 0) queueMicrotask(() => this.receive(head));
  }

  /** Bytes accepted for sending that the kernel has not taken yet. */
  get buffered(): number {
    return this.socket.writableLength;
  }

  get isOpen(): boolean {
    return !this.closed;
  }

  sendBinary(parts: Uint8Array[]): void {
    this.sendFrame(Opcode.Binary, parts);
  }

  sendText(text: string): void {
    this.sendFrame(Opcode.Text, [Buffer.from(text, 'utf8')]);
  }

  close(code = 1000): void {
    if (this.closed) return;
    const body = Buffer.alloc(2);
    body.writeUInt16BE(code);
    this.sendFrame(Opcode.Close, [body]);
    this.socket.end();
    this.closed = true;
    this.emit('close');
  }

  private sendFrame(opcode: number, parts: Uint8Array[]): void {
    if (this.closed) return;
    const length = parts.reduce((sum, part) => sum + part.length, 0);
    let head: Buffer;
    if (length < 126) {
      head = Buffer.from([0x80 | opcode, length]);
    } else if (length < 65536) {
      head = Buffer.alloc(4);
      head[0] = 0x80 | opcode;
      head[1] = 126;
      head.writeUInt16BE(length, 2);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x80 | opcode;
      head[1] = 127;
      head.writeBigUInt64BE(BigInt(length), 2);
    }
    this.socket.cork();
    this.socket.write(head);
    for (const part of parts) this.socket.write(part);
    this.socket.uncork();
  }

  private receive(chunk: Buffer): void {
    this.pending = Buffer.concat([this.pending, chunk]);
    for (;;) {
      if (this.pending.length < 2) return;
      const first = this.pending[0];
      const second = this.pending[1];
      const fin = (first & 0x80) !== 0;
      const opcode = first & 0x0f;
      const masked = (second & 0x80) !== 0;
      let length = second & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.pending.length < 4) return;
        length = this.pending.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        this.close(1009);
        return;
      }
      if (!fin || !masked || length > MAX_INBOUND) {
        this.close(!masked ? 1002 : 1009);
        return;
      }
      if (this.pending.length < offset + 4 + length) return;
      const mask = this.pending.subarray(offset, offset + 4);
      const body = Buffer.from(this.pending.subarray(offset + 4, offset + 4 + length));
      for (let i = 0; i < body.length; i += 1) body[i] ^= mask[i & 3];
      this.pending = this.pending.subarray(offset + 4 + length);
      if (opcode === Opcode.Text) this.emit('text', body.toString('utf8'));
      else if (opcode === Opcode.Ping) this.sendFrame(Opcode.Pong, [body]);
      else if (opcode === Opcode.Close) {
        this.close();
        return;
      } else if (opcode !== Opcode.Pong) {
        this.close(1003);
        return;
      }
    }
  }

  private ended(): void {
    if (this.closed) return;
    this.closed = true;
    this.socket.destroy();
    this.emit('close');
  }
}
