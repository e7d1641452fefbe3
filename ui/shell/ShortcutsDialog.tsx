import { useEffect, useRef } from "react";
import { useTextTable, useTexts, viewExtras } from "../i18n";
import { shortcutSections, type ShortcutSection } from "./shortcutList";

/** Files, comment and read-aloud on the left; tools, navigation, zoom and view on the right. */
const splitInTwo = (sections: ShortcutSection[]) => [sections.slice(0, 3), sections.slice(3)];
import { hideShortcuts, useShortcutsOpen } from "./shortcutsStore";

export function ShortcutsDialog() {
  const open = useShortcutsOpen();
  return open ? <ShortcutsContent /> : null;
}

function ShortcutsContent() {
  const t = useTexts();
  const v = useTextTable(viewExtras);
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => closeRef.current?.focus(), []);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && hideShortcuts()}>
      <div className="modal shortcuts" role="dialog" aria-modal="true" aria-labelledby="shortcuts-title">
        <header>
          <h2 id="shortcuts-title">{t.shortcuts.title}</h2>
          <button ref={closeRef} type="button" className="icon-button" title={t.common.closeEsc} aria-label={t.common.close} onClick={hideShortcuts}>
            ×
          </button>
        </header>
        <div className="shortcuts-body">
          {splitInTwo(shortcutSections(t, v)).map((column, i) => (
            <div key={i} className="shortcuts-column">
              {column.map((section) => (
                <section key={section.title}>
                  <h3>{section.title}</h3>
                  <table>
                    <tbody>
                      {section.rows.map((row) => (
                        <tr key={`${row.keys.join()}|${row.text}`}>
                          <td className="shortcut-keys">
                            {row.keys.map((k) => (
                              <kbd key={k}>{k}</kbd>
                            ))}
                          </td>
                          <td>{row.text}</td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </section>
              ))}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
