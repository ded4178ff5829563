// How a fuzz input says where the pipe cuts the stream it carries: its first byte holds the count
// (0 to 7) of the piece-size bytes that follow, and the stream is cut into pieces of those sizes
// in turn, over and over. A size byte below 0x80 is that many bytes (0: an empty chunk); from
// 0x80 on it is 64 bytes for each step above 0x7f, up to 8 KiB. No sizes, or only zeros, mean
// one chunk: the stream whole.

const MAX_SIZES = 7;

export interface ChunkedInput {
  stream: Buffer;
  chunks: Buffer[];
}

function pieceSize(byte: number): number {
  return byte < 0x80 ? byte : 64 * (byte - 0x7f);
}

export function cutInput(data: Buffer): ChunkedInput {
  const count = data.length === 0 ? 0 : Math.min(data[0] & MAX_SIZES, data.length - 1);
  const sizes = [...data.subarray(1, 1 + count)].map(pieceSize);
  const stream = data.subarray(1 + count);
  if (!sizes.some((size) => size > 0)) return { stream, chunks: [stream] };
  const chunks: Buffer[] = [];
  for (let at = 0, piece = 0; at < stream.length; piece++) {
    const size = sizes[piece % sizes.length];
    chunks.push(stream.subarray(at, at + size));
    at += size;
  }
  return { stream, chunks };
}

/** The input that carries `stream` cut by `sizes` (size bytes, as above). */
export function chunkedInput(sizes: number[], stream: Buffer): Buffer {
  if (sizes.length > MAX_SIZES) throw new RangeError(`at most ${MAX_SIZES} piece sizes`);
  return Buffer.concat([Buffer.from([sizes.length, ...sizes]), stream]);
}
