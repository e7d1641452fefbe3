// Paragraphs cut into pieces short enough for a speech engine to speak in one go.

export const CHUNK_LENGTH = 280;
/** Longer chunks (one long sentence) are cut at white space. */
export const MAX_CHUNK_LENGTH = 400;

const SENTENCE_END = /(?<=[.!?;:])\s+/u;

export function chunksOf(paragraph: string): string[] {
  if (paragraph.length <= CHUNK_LENGTH) return [paragraph];
  const chunks: string[] = [];
  let chunk = "";
  for (const sentence of paragraph.split(SENTENCE_END)) {
    if (!sentence) continue;
    if (chunk && chunk.length + 1 + sentence.length > CHUNK_LENGTH) {
      chunks.push(chunk);
      chunk = sentence;
    } else {
      chunk = chunk ? `${chunk} ${sentence}` : sentence;
    }
  }
  if (chunk) chunks.push(chunk);
  return chunks.flatMap((c) => (c.length > MAX_CHUNK_LENGTH ? cutAtSpaces(c) : [c]));
}

/** Pieces of at most CHUNK_LENGTH characters, each ending at white space or the end of the text. */
function cutAtSpaces(text: string): string[] {
  const pieces: string[] = [];
  let rest = text;
  while (rest.length > CHUNK_LENGTH) {
    let end = CHUNK_LENGTH;
    for (let i = CHUNK_LENGTH - 1; i > 0; i--) {
      if (/\s/.test(rest[i])) {
        end = i + 1;
        break;
      }
    }
    // A word longer than a piece is cut, but never inside a surrogate pair.
    if (end === CHUNK_LENGTH && /[\uD800-\uDBFF]/.test(rest[end - 1])) end--;
    pieces.push(rest.slice(0, end));
    rest = rest.slice(end);
  }
  if (rest) pieces.push(rest);
  return pieces.map((p) => p.trim()).filter((p) => p !== "");
}

/** Everything a page says, in speaking order. */
export function speechChunks(paragraphs: readonly string[]): string[] {
  return paragraphs.flatMap(chunksOf);
}
