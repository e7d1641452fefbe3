import { useEffect, useState } from "react";
import { frameExtras, languages, setLanguage, useLanguage, useTextTable, useTexts } from "../../i18n";
import { setTheme, useAppState } from "../../document/appState";
import { defaultAppState, openDefaultAppSettings } from "../defaultApp";
import { AuthorSetting } from "../../annotations/AuthorSetting";

export function SettingsPage() {
  const t = useTexts();
  const x = useTextTable(frameExtras);
  const language = useLanguage();
  const theme = useAppState((s) => s.theme);
  const [isDefault, setIsDefault] = useState<boolean | null>(null);

  useEffect(() => {
    let live = true;
    void defaultAppState().then((value) => live && setIsDefault(value));
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="bs-page-body bs-settings">
      <h2>{t.settings.title}</h2>
      <fieldset>
        <legend>{t.settings.language}</legend>
        {languages.map((l) => (
          <label key={l.id} lang={l.id}>
            <input type="radio" name="nivra-language" checked={language === l.id} onChange={() => setLanguage(l.id)} />
            {l.label}
          </label>
        ))}
      </fieldset>
      <fieldset>
        <legend>{t.settings.theme}</legend>
        <label>
          <input type="radio" name="nivra-theme" checked={theme === "light"} onChange={() => setTheme("light")} />
          {t.settings.light}
        </label>
        <label>
          <input type="radio" name="nivra-theme" checked={theme === "dark"} onChange={() => setTheme("dark")} />
          {t.settings.dark}
        </label>
      </fieldset>
      <AuthorSetting />
      <fieldset>
        <legend>{t.settings.defaultApp}</legend>
        <p>{t.settings.defaultAppText}</p>
        {isDefault !== null && <p className="bs-default-state">{isDefault ? x.isDefaultApp : x.notDefaultApp}</p>}
        <button type="button" onClick={() => void openDefaultAppSettings()}>
          {t.settings.defaultAppButton}
        </button>
      </fieldset>
    </section>
  );
}
