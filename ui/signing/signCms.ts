// The detached CMS SignedData that goes into a signature's /Contents: SHA-256 with RSA
// PKCS#1 v1.5, signed attributes (content type, signing time, digest, signing certificate).
import { joinBytes } from "./der";
import { explicit, implicit, nullValue, octets, oid, seq, setOf, time, tlv, int, type Der } from "./derWriter";
import type { DigitalId } from "./digitalId";

const SHA256 = "2.16.840.1.101.3.4.2.1";
const RSA = "1.2.840.113549.1.1.1";
const SIGNED_DATA = "1.2.840.113549.1.7.2";
const DATA = "1.2.840.113549.1.7.1";
const CONTENT_TYPE = "1.2.840.113549.1.9.3";
const SIGNING_TIME = "1.2.840.113549.1.9.5";
const MESSAGE_DIGEST = "1.2.840.113549.1.9.4";
const SIGNING_CERTIFICATE_V2 = "1.2.840.113549.1.9.16.2.47";

const sha256Id = (): Der => seq(oid(SHA256), nullValue());
const attribute = (type: string, value: Der): Der => seq(oid(type), setOf([value]));

async function sha256(bytes: Uint8Array): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest("SHA-256", bytes as BufferSource));
}

/** The ContentInfo bytes for `digest` (SHA-256 of the signed byte ranges). */
export async function buildCms(id: DigitalId, digest: Uint8Array, date: Date): Promise<Uint8Array> {
  const signer = id.chain[0];
  const attributes = [
    attribute(CONTENT_TYPE, oid(DATA)),
    attribute(SIGNING_TIME, time(date.getTime())),
    attribute(MESSAGE_DIGEST, octets(digest)),
    attribute(SIGNING_CERTIFICATE_V2, seq(seq(seq(octets(await sha256(signer)))))),
  ];
  // What is signed is the attributes as a SET; the SignerInfo carries the same content under [0].
  const signedSet = setOf(attributes);
  const content = signedSet.subarray(signedSet.length - contentLength(signedSet));
  const signature = new Uint8Array(await crypto.subtle.sign("RSASSA-PKCS1-v1_5", id.key, signedSet as BufferSource));
  const signerInfo = seq(
    int(1),
    seq(id.info.issuerRaw, tlv(0x02, id.info.serialRaw)),
    sha256Id(),
    implicit(0, content),
    seq(oid(RSA), nullValue()),
    octets(signature),
  );
  const signedData = seq(int(1), setOf([sha256Id()]), seq(oid(DATA)), implicit(0, joinBytes(id.chain)), setOf([signerInfo]));
  return seq(oid(SIGNED_DATA), explicit(0, signedData));
}

function contentLength(der: Uint8Array): number {
  const first = der[1];
  if (first < 0x80) return first;
  let n = 0;
  for (let i = 0; i < (first & 0x7f); i++) n = n * 256 + der[2 + i];
  return n;
}
