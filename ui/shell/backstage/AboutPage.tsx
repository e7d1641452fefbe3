import { useEffect, useState } from "react";
import { useTexts } from "../../i18n";
import { appVersion } from "../../document/bridge";
import { UpdateCheck } from "../../update/UpdateCheck";

export function AboutPage() {
  const t = useTexts();
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(typeof v === "string" ? v : ""),
      () => live && setVersion(""),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <section className="bs-page-body bs-about">
      <h2>{t.backstage.aboutTitle}</h2>
      <div className="bs-about-brand">
        <img src="/icon.svg" alt="" width={64} height={64} />
        <div>
          <div className="bs-about-name">Nivra PDF Reader</div>
          <div>{version === null ? t.backstage.version("…") : version ? t.backstage.version(version) : ""}</div>
        </div>
      </div>
      <UpdateCheck />
      <p>{t.backstage.aboutText}</p>
    </section>
  );
}
