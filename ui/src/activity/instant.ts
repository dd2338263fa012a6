// Reading the activity log's timestamps as instants.
//
// The back end writes RFC 3339 text in UTC with 0, 3, 6 or 9 fraction digits. The language's own
// date reader is only required to understand exactly three, so the page reads the text itself and
// keeps the instant to the millisecond (further digits are cut off, not rounded).

const RFC3339 =
  /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$/;

/** Milliseconds since the epoch, or NaN when the text is not a date-time. */
export function instantOf(timestamp: string): number {
  const m = RFC3339.exec(timestamp);
  if (m === null) return Date.parse(timestamp);
  const [, y, mo, d, h, mi, s, frac, , sign, oh, om] = m;
  const millis = frac === undefined ? 0 : Number(frac.slice(0, 3).padEnd(3, "0"));
  const base = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), millis);
  if (sign === undefined) return base;
  const offset = (Number(oh) * 60 + Number(om)) * 60_000;
  return sign === "+" ? base - offset : base + offset;
}
