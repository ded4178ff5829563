// Who may have the live view's page and socket: a request for one of its two paths, carrying the
// server's token, whose Host is one of the server's own names and whose Origin, when it has one
// (and the socket's always must), is the server's own page. The check reads the request-target
// as the bytes came, without resolving it against a base, so that no target ('//', '/\', '*', an
// absolute URL, broken percent-escapes) can make it throw.

import { createHash, timingSafeEqual } from 'node:crypto';
import type { IncomingHttpHeaders } from 'node:http';

/** What of a request the gate reads. */
export interface RequestHead {
  method?: string;
  url?: string;
  headers: IncomingHttpHeaders;
}

export enum Route {
  /** GET / : the page. */
  Page = 'page',
  /** The upgrade of /socket: the stream and the controls. */
  Socket = 'socket',
}

export enum Refusal {
  NotFound = 'not found',
  WrongHost = 'this server does not answer for that host',
  OtherSite = 'requests from other sites are refused',
  BadToken = 'the token is missing or wrong',
}

/** The HTTP status of each refusal. */
export function refusalStatus(refusal: Refusal): number {
  return refusal === Refusal.NotFound ? 404 : 403;
}

const PATHS: Record<Route, string> = { [Route.Page]: '/', [Route.Socket]: '/socket' };

/** The path and the token of a request-target: what comes before and after its first '?'. */
export function readTarget(target: string | undefined): { path: string; token: string } {
  const text = target ?? '';
  const query = text.indexOf('?');
  if (query < 0) return { path: text, token: '' };
  // URLSearchParams drops one leading '?' of what it is given, which would read "/??token=T" as
  // carrying the token; a leading '&' keeps that '?' part of the first name.
  return { path: text.slice(0, query), token: new URLSearchParams(`&${text.slice(query + 1)}`).get('token') ?? '' };
}

function digest(text: string): Buffer {
  return createHash('sha256').update(text, 'utf8').digest();
}

export class Gate {
  private readonly tokenDigest: Buffer;

  /** `hosts` are the host:port names the server answers for. */
  constructor(
    token: string,
    private readonly hosts: readonly string[],
  ) {
    this.tokenDigest = digest(token);
  }

  /** Why a request for `route` is refused, or undefined when it may have it. */
  check(request: RequestHead, route: Route): Refusal | undefined {
    const { path, token } = readTarget(request.url);
    if (path !== PATHS[route] || (route === Route.Page && request.method !== 'GET')) return Refusal.NotFound;
    const host = request.headers.host ?? '';
    if (!this.hosts.includes(host)) return Refusal.WrongHost;
    const origin = request.headers.origin;
    if (origin !== undefined || route === Route.Socket) {
      if (!this.hosts.some((h) => origin === `http://${h}`)) return Refusal.OtherSite;
    }
    // Compared as digests, so that the time taken tells nothing of the token or its length.
    if (!timingSafeEqual(digest(token), this.tokenDigest)) return Refusal.BadToken;
    return undefined;
  }
}
