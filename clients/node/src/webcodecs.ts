// What a WebCodecs VideoDecoder needs for the agent's stream, from its access units alone. The
// agent sends H.264 Annex B with the SPS and PPS in every key frame, so a decoder configured
// with the codec string and no description takes the access units as they are. The avcC
// description is there for decoders fed length-prefixed units instead (annexBToAvc).
// Browser-safe: Uint8Array and DataView only.

export interface ParameterSets {
  sps: Uint8Array;
  pps: Uint8Array;
}

export const NalType = { Idr: 5, Sei: 6, Sps: 7, Pps: 8, AccessUnitDelimiter: 9 } as const;

/** The NAL units of an Annex B access unit, without their start codes. */
export function splitAnnexB(data: Uint8Array): Uint8Array[] {
  const units: Uint8Array[] = [];
  let start = -1;
  let i = 0;
  while (i + 2 < data.length) {
    if (data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 1) {
      if (start >= 0) units.push(trimZeros(data.subarray(start, i)));
      i += 3;
      start = i;
    } else {
      i += 1;
    }
  }
  if (start >= 0 && start < data.length) units.push(data.subarray(start));
  return units.filter((unit) => unit.length > 0);
}

// A four-byte start code leaves a zero at the end of the unit before it.
function trimZeros(unit: Uint8Array): Uint8Array {
  let end = unit.length;
  while (end > 0 && unit[end - 1] === 0) end -= 1;
  return unit.subarray(0, end);
}

export function nalType(unit: Uint8Array): number {
  return unit[0] & 0x1f;
}

/** The first SPS and PPS of an access unit; undefined when it lacks either. */
export function findParameterSets(accessUnit: Uint8Array): ParameterSets | undefined {
  let sps: Uint8Array | undefined;
  let pps: Uint8Array | undefined;
  for (const unit of splitAnnexB(accessUnit)) {
    if (nalType(unit) === NalType.Sps && !sps) sps = unit;
    if (nalType(unit) === NalType.Pps && !pps) pps = unit;
  }
  return sps && pps ? { sps, pps } : undefined;
}

function hex2(value: number): string {
  return value.toString(16).padStart(2, '0');
}

/** avc1.PPCCLL: profile_idc, the constraint flags and level_idc, the three bytes after the SPS's NAL header. */
export function codecString(sps: Uint8Array): string {
  if (sps.length < 4 || nalType(sps) !== NalType.Sps) throw new RangeError('not an SPS NAL unit');
  return `avc1.${hex2(sps[1])}${hex2(sps[2])}${hex2(sps[3])}`;
}

/** The AVCDecoderConfigurationRecord (avcC) of one SPS and one PPS, with 4-byte NAL lengths. */
export function avcDescription({ sps, pps }: ParameterSets): Uint8Array {
  const record = new Uint8Array(11 + sps.length + pps.length);
  const view = new DataView(record.buffer);
  record.set([1, sps[1], sps[2], sps[3], 0xff, 0xe1], 0);
  view.setUint16(6, sps.length);
  record.set(sps, 8);
  record[8 + sps.length] = 1;
  view.setUint16(9 + sps.length, pps.length);
  record.set(pps, 11 + sps.length);
  return record;
}

/** An Annex B access unit as 4-byte length-prefixed NAL units, the form that goes with avcDescription. */
export function annexBToAvc(accessUnit: Uint8Array): Uint8Array {
  const units = splitAnnexB(accessUnit);
  const out = new Uint8Array(units.reduce((sum, unit) => sum + 4 + unit.length, 0));
  const view = new DataView(out.buffer);
  let offset = 0;
  for (const unit of units) {
    view.setUint32(offset, unit.length);
    out.set(unit, offset + 4);
    offset += 4 + unit.length;
  }
  return out;
}

export type BitstreamFormat = 'annexb' | 'avc';

export interface DecoderConfig {
  codec: string;
  codedWidth: number;
  codedHeight: number;
  description?: Uint8Array;
  optimizeForLatency: boolean;
}

/**
 * The VideoDecoder configuration for a key frame of this size; undefined when the access unit
 * holds no SPS and PPS. 'annexb' (the default) decodes the agent's access units unchanged.
 */
export function decoderConfig(
  accessUnit: Uint8Array,
  size: { width: number; height: number },
  format: BitstreamFormat = 'annexb',
): DecoderConfig | undefined {
  const sets = findParameterSets(accessUnit);
  if (!sets) return undefined;
  const config: DecoderConfig = {
    codec: codecString(sets.sps),
    codedWidth: size.width,
    codedHeight: size.height,
    optimizeForLatency: true,
  };
  if (format === 'avc') config.description = avcDescription(sets);
  return config;
}

/** The part of a frame preamble that a chunk needs. */
export interface ChunkSource {
  flags: number;
  /** 100-ns units. */
  timestamp: number;
}

export interface ChunkOptions {
  type: 'key' | 'delta';
  /** Microseconds. */
  timestamp: number;
  data: Uint8Array;
}

/** EncodedVideoChunk options for an access unit and its preamble. */
export function chunkOptions(preamble: ChunkSource, accessUnit: Uint8Array, format: BitstreamFormat = 'annexb'): ChunkOptions {
  return {
    type: (preamble.flags & 1) !== 0 ? 'key' : 'delta',
    timestamp: Math.round(preamble.timestamp / 10),
    data: format === 'avc' ? annexBToAvc(accessUnit) : accessUnit,
  };
}
