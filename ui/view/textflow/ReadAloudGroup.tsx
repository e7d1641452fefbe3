// The View tab's read-aloud group.
import { useTexts } from "../../i18n";
import { useActiveDoc } from "../../document/documentStore";
import { Icon } from "../../kit/icons";
import { Column, RibbonGroup } from "../../kit/ribbonParts";
import { readActiveDocument, readAloud, useReadAloud } from "./readAloudCommand";
import { AUTO_VOICE, voiceId } from "./voiceChoice";
import "./textFlow.css";

const PAUSE_PATH = "M8 5v14M16 5v14";
const RESUME_PATH = "M7 5l12 7-12 7z";
const STOP_PATH = "M6 6h12v12H6z";

export function ReadAloudGroup() {
  const t = useTexts();
  const r = t.feat.read;
  const hasDoc = !!useActiveDoc();
  const status = useReadAloud((s) => s.status);
  const supported = useReadAloud((s) => s.supported);
  const voices = useReadAloud((s) => s.voices);
  const voice = useReadAloud((s) => s.voice);
  const rate = useReadAloud((s) => s.rate);
  const reading = status !== "idle";
  const paused = status === "paused";
  const known = voice === AUTO_VOICE || voices.some((v) => voiceId(v) === voice);
  return (
    <RibbonGroup label={r.group}>
      <ReadButton label={r.readPage} title={supported ? r.readPageTitle : r.noVoices} disabled={!hasDoc} unsupported={!supported} onClick={() => readActiveDocument(false)} />
      <ReadButton label={r.readToEnd} title={supported ? r.readToEndTitle : r.noVoices} disabled={!hasDoc} unsupported={!supported} onClick={() => readActiveDocument(true)} />
      <Column>
        <button type="button" className={paused ? "rb-text nv-read-text on" : "rb-text nv-read-text"} title={r.pauseTitle} aria-pressed={paused} disabled={!reading} onClick={() => readAloud.togglePause()}>
          <PathIcon d={paused ? RESUME_PATH : PAUSE_PATH} />
          {paused ? r.resume : r.pause}
        </button>
        <button type="button" className="rb-text nv-read-text" title={r.stopTitle} disabled={!reading} onClick={() => readAloud.stop()}>
          <PathIcon d={STOP_PATH} />
          {r.stop}
        </button>
      </Column>
      <Column>
        <select className="rb-select nv-read-voice" aria-label={r.voice} title={r.voice} disabled={!supported} value={known ? voice : AUTO_VOICE} onChange={(e) => readAloud.setVoice(e.currentTarget.value)}>
          <option value={AUTO_VOICE}>{r.voiceAuto}</option>
          {voices.map((v) => (
            <option key={voiceId(v)} value={voiceId(v)}>
              {`${v.name} (${v.lang})`}
            </option>
          ))}
        </select>
        <label className="rb-speed nv-read-rate" title={r.rate}>
          <span>{r.rate}</span>
          <input type="range" min={0.5} max={2} step={0.1} value={rate} disabled={!supported} aria-label={r.rate} onChange={(e) => readAloud.setRate(Math.round(Number(e.currentTarget.value) * 10) / 10)} />
          <output>{`${rate.toFixed(1)}×`}</output>
        </label>
      </Column>
    </RibbonGroup>
  );
}

/** Large button; without a synthesizer it stays focusable and keeps its tooltip, but does nothing. */
function ReadButton(props: { label: string; title: string; disabled: boolean; unsupported: boolean; onClick(): void }) {
  const inert = props.unsupported;
  return (
    <button
      type="button"
      className={inert ? "rb-large coming" : "rb-large"}
      title={props.title}
      disabled={props.disabled && !inert}
      aria-disabled={inert || undefined}
      onClick={inert ? undefined : props.onClick}
    >
      <Icon name="speaker" size={22} />
      <span className="rb-label">{props.label}</span>
    </button>
  );
}

function PathIcon({ d }: { d: string }) {
  return (
    <svg className="icon" width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <path d={d} />
    </svg>
  );
}
