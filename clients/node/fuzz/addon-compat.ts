// Makes Jazzer.js's prebuilt fuzzer addon load with an older C and C++ runtime than the one it
// was linked against. The addon asks for three symbols that only newer runtimes have:
//   __isoc23_strtol, __isoc23_strtoul (glibc 2.38): strtol and strtoul that also read a 0b
//     prefix, which the addon never parses; they are bound to the plain functions instead;
//   std::ios_base_library_init (libstdc++ 13): an empty function that is only referenced, never
//     called, so that the link requires the newer libstdc++; nothing relocates against it.
// The versions that only they need become weak requirements, which the loader lets pass when
// absent. Any other symbol of a missing version is refused, so a later addon that truly needs a
// newer runtime fails here in words rather than later in the loader.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const SHT_DYNSYM = 11;
const SHT_GNU_VERNEED = 0x6ffffffe;
const SHT_GNU_VERSYM = 0x6fffffff;
const VER_FLG_WEAK = 2;
const C23_PREFIX = '__isoc23_';
const UNREFERENCED = new Set(['_ZSt21ios_base_library_initv']);

interface Section {
  type: number;
  offset: number;
  size: number;
  link: number;
}

interface VersionNeed {
  file: string;
  name: string;
  /** Offset of the flags field in the file. */
  flagsAt: number;
  index: number;
}

function cString(elf: Buffer, at: number): string {
  return elf.toString('latin1', at, elf.indexOf(0, at));
}

function sections(elf: Buffer): Section[] {
  if (elf.readUInt32BE(0) !== 0x7f454c46 || elf[4] !== 2 || elf[5] !== 1)
    throw new Error('not a 64-bit little-endian ELF file');
  const table = Number(elf.readBigUInt64LE(0x28));
  const entry = elf.readUInt16LE(0x3a);
  return Array.from({ length: elf.readUInt16LE(0x3c) }, (_, i) => {
    const at = table + i * entry;
    return {
      type: elf.readUInt32LE(at + 4),
      offset: Number(elf.readBigUInt64LE(at + 0x18)),
      size: Number(elf.readBigUInt64LE(at + 0x20)),
      link: elf.readUInt32LE(at + 0x28),
    };
  });
}

function versionNeeds(elf: Buffer, verneed: Section, strings: number): VersionNeed[] {
  const needs: VersionNeed[] = [];
  for (let at = verneed.offset; ; ) {
    const file = cString(elf, strings + elf.readUInt32LE(at + 4));
    for (let aux = at + elf.readUInt32LE(at + 8), n = elf.readUInt16LE(at + 2); n > 0; n--) {
      needs.push({
        file,
        name: cString(elf, strings + elf.readUInt32LE(aux + 8)),
        flagsAt: aux + 4,
        index: elf.readUInt16LE(aux + 6),
      });
      aux += elf.readUInt32LE(aux + 12);
    }
    const next = elf.readUInt32LE(at + 12);
    if (next === 0) return needs;
    at += next;
  }
}

/** Rewrites the addon so that it asks for none of `missing` (version names); false when it already did not. */
export function relaxVersions(file: string, missing: Set<string>): boolean {
  const elf = readFileSync(file);
  const all = sections(elf);
  const dynsym = all.find((s) => s.type === SHT_DYNSYM);
  const versym = all.find((s) => s.type === SHT_GNU_VERSYM);
  const verneed = all.find((s) => s.type === SHT_GNU_VERNEED);
  if (!dynsym || !versym || !verneed) throw new Error(`${file} has no versioned dynamic symbols`);
  const strings = all[dynsym.link].offset;
  const needs = versionNeeds(elf, verneed, strings);
  const byIndex = new Map(needs.map((n) => [n.index, n]));
  const plainC = needs.find((n) => n.file === 'libc.so.6' && n.name === 'GLIBC_2.2.5');
  let changed = false;
  for (let i = 0, count = dynsym.size / 24; i < count; i++) {
    const versionAt = versym.offset + i * 2;
    const need = byIndex.get(elf.readUInt16LE(versionAt) & 0x7fff);
    if (!need || !missing.has(need.name)) continue;
    const nameAt = dynsym.offset + i * 24;
    const name = cString(elf, strings + elf.readUInt32LE(nameAt));
    if (name.startsWith(C23_PREFIX) && plainC) {
      // The plain name is the tail of the same string, so the string table needs no new entry.
      elf.writeUInt32LE(elf.readUInt32LE(nameAt) + C23_PREFIX.length, nameAt);
      elf.writeUInt16LE(plainC.index, versionAt);
    } else if (!UNREFERENCED.has(name)) {
      throw new Error(`${path.basename(file)} needs ${name} from ${need.name}, which this machine lacks`);
    }
    changed = true;
  }
  for (const need of needs) {
    if (!missing.has(need.name) || elf.readUInt16LE(need.flagsAt) & VER_FLG_WEAK) continue;
    elf.writeUInt16LE(elf.readUInt16LE(need.flagsAt) | VER_FLG_WEAK, need.flagsAt);
    changed = true;
  }
  if (changed) writeFileSync(file, elf);
  return changed;
}

/** The versions the loader named as missing, from the message of a failed load. */
function missingVersions(error: unknown): Set<string> {
  const text = error instanceof Error ? error.message : String(error);
  return new Set([...text.matchAll(/version `([^']+)' not found/g)].map((m) => m[1]));
}

/**
 * Loads the fuzzer addon, relaxing the versions it asks for until it loads; each load names one
 * missing version at a time. Throws when it cannot be made to load.
 */
export function ensureFuzzerAddonLoads(): void {
  const require = createRequire(import.meta.url);
  const addon = path.join(
    path.dirname(require.resolve('@jazzer.js/fuzzer/package.json')),
    'prebuilds',
    `fuzzer-${process.platform}-${process.arch}.node`,
  );
  const missing = new Set<string>();
  for (;;) {
    try {
      require(addon);
      return;
    } catch (error) {
      const named = [...missingVersions(error)].filter((v) => !missing.has(v));
      if (named.length === 0) throw error;
      named.forEach((v) => missing.add(v));
      relaxVersions(addon, missing);
      process.stderr.write(`fuzz: the fuzzer addon no longer asks for ${[...missing].join(', ')}\n`);
    }
  }
}
