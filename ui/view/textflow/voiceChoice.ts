// Which voice speaks a piece of text.

/** The parts of a platform voice that the choice uses. */
export interface VoiceLike {
  readonly name: string;
  readonly lang: string;
  readonly voiceURI: string;
  readonly localService: boolean;
  readonly default: boolean;
}

export const AUTO_VOICE = "auto";

/** A voice's identity: its URI, or its name where the platform leaves the URI empty (WebKitGTK does). */
export function voiceId(voice: VoiceLike): string {
  return voice.voiceURI || voice.name;
}

// Letters only Vietnamese uses; shared ones such as á or é say nothing about the language.
const VIETNAMESE_LETTERS = /[ăâđêôơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ]/u;

export function textLanguage(text: string): "vi" | "en" {
  return VIETNAMESE_LETTERS.test(text.normalize("NFC").toLowerCase()) ? "vi" : "en";
}

/** The voice for the text under the chosen setting, or null when the utterance gets none. */
export function chooseVoice<V extends VoiceLike>(voices: readonly V[], setting: string, text: string): V | null {
  if (setting !== AUTO_VOICE) return voices.find((v) => voiceId(v) === setting) ?? null;
  const language = textLanguage(text);
  const speaks = (v: V) => v.lang.toLowerCase().startsWith(language);
  return voices.find((v) => speaks(v) && v.localService) ?? voices.find(speaks) ?? voices.find((v) => v.default) ?? null;
}
