// What the window shows with no document open: a rail of actions and the recent list.
import { useEffect } from "react";
import { useTexts } from "../../i18n";
import { markStartup } from "../../document/startupMarks";
import { toggleTheme, useAppState } from "../../document/appState";
import { openBackstage } from "../backstage/backstageStore";
import { openDefaultAppSettings } from "../defaultApp";
import { Icon } from "../../kit/icons";
import { showShortcuts } from "../shortcutsStore";
import { RecentList } from "./RecentList";

export function HomeScreen() {
  const t = useTexts();
  const theme = useAppState((s) => s.theme);
  useEffect(() => {
    // Ready once the first frame with the home screen is on its way to the screen.
    const frame = requestAnimationFrame(() => markStartup("home"));
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <div className="home">
      <nav className="home-rail">
        <div className="home-brand">
          <img src="/icon.svg" alt="" width={40} height={40} />
          <h1>Nivra PDF Reader</h1>
        </div>
        <button type="button" className="primary home-open" title={t.home.openFileTitle} onClick={() => openBackstage("open")}>
          <Icon name="open" size={18} />
          <span>{t.home.openFile}</span>
          <kbd aria-hidden="true">Ctrl+O</kbd>
        </button>
        <button type="button" className="home-item on" aria-current="page">
          <Icon name="recent" size={18} />
          <span>{t.home.recent}</span>
        </button>
        <button type="button" className="home-item" onClick={showShortcuts}>
          <Icon name="keyboard" size={18} />
          <span>{t.home.shortcuts}</span>
          <kbd aria-hidden="true">F1</kbd>
        </button>
        <button type="button" className="home-item" onClick={() => void openDefaultAppSettings()}>
          <Icon name="defaultApp" size={18} />
          <span>{t.home.setDefault}</span>
        </button>
        <span className="home-spacer" />
        <button type="button" className="home-item" onClick={toggleTheme}>
          <Icon name={theme === "dark" ? "sun" : "moon"} size={18} />
          <span>{theme === "dark" ? t.common.lightTheme : t.common.darkTheme}</span>
        </button>
      </nav>
      <div className="home-main">
        <RecentList />
      </div>
    </div>
  );
}
