// PDF dates ("D:YYYYMMDDHHmmSSOHH'mm") as milliseconds since the epoch.

const DATE = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([Z+-])(\d{2})?'?(\d{2})?'?)?$/;

/** Without a zone letter the time is local; anything unparsable gives null. */
export function parsePdfDate(text: string | null | undefined): number | null {
  if (!text) return null;
  const m = DATE.exec(text.trim());
  if (!m) return null;
  const [year, month = 1, day = 1, hour = 0, minute = 0, second = 0] = m.slice(1, 7).map((v, i) => (v === undefined ? [0, 1, 1, 0, 0, 0][i] : Number(v)));
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  const zone = m[7];
  if (!zone) return new Date(year, month - 1, day, hour, minute, second).getTime();
  const utc = Date.UTC(year, month - 1, day, hour, minute, second);
  if (zone === "Z") return utc;
  const offset = (Number(m[8] ?? 0) * 60 + Number(m[9] ?? 0)) * (zone === "+" ? 1 : -1);
  return utc - offset * 60_000;
}
