// The commands a page sends over its socket, as JSON text: what is read from a message, and
// nothing else. Any text at all may arrive; what is not one of these commands with fields of the
// right type and range is no command.

export type Control =
  | { command: 'pause' }
  | { command: 'start' }
  | { command: 'keyFrame' }
  | { command: 'configure'; fps?: number; maxWidth?: number };

/** The ranges the page's controls may set; values outside them leave the setting as it is. */
export const FPS_RANGE = { low: 1, high: 240 } as const;
export const MAX_WIDTH_RANGE = { low: 16, high: 16384 } as const;

function whole(value: unknown, range: { low: number; high: number }): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value >= range.low && value <= range.high
    ? value
    : undefined;
}

/** The command in a page's text message, or undefined when it holds none. */
export function readControl(text: string): Control | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return undefined;
  const fields = parsed as Record<string, unknown>;
  switch (fields.command) {
    case 'pause':
    case 'start':
    case 'keyFrame':
      return { command: fields.command };
    case 'configure':
      return { command: 'configure', fps: whole(fields.fps, FPS_RANGE), maxWidth: whole(fields.maxWidth, MAX_WIDTH_RANGE) };
    default:
      return undefined;
  }
}
