// The shared message vectors of tests/vectors, which the C++ client's tests read too.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const VECTORS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../../tests/vectors');

export interface VectorEntry {
  file: string;
  direction: 'inbound' | 'outbound' | 'malformed';
  kind?: string;
  type?: number;
  value?: number;
  fault?: string;
  accessUnitFile?: string;
  [field: string]: unknown;
}

export function vectorEntries(): VectorEntry[] {
  return (JSON.parse(readFileSync(path.join(VECTORS_DIR, 'messages.json'), 'utf8')) as { vectors: VectorEntry[] }).vectors;
}

export function vectorBytes(file: string): Buffer {
  return readFileSync(path.join(VECTORS_DIR, file));
}

export function entry(file: string): VectorEntry {
  const found = vectorEntries().find((e) => e.file === file);
  if (!found) throw new Error(`no vector ${file} in messages.json`);
  return found;
}
