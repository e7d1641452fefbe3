import { useEffect, useState } from "react";
import { locale, useLanguage, useTexts } from "../../i18n";
import type { DocumentRecord } from "../../document/documentRecord";
import { formatDocumentSize, formatPdfDate, locationOf, pageSizeMm } from "./docInfo";

interface EngineInfo {
  readonly info: Record<string, unknown>;
  readonly xmpTitle: string | null;
  readonly length: number | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function InfoPage({ doc }: { doc: DocumentRecord }) {
  const t = useTexts();
  useLanguage();
  const [engine, setEngine] = useState<EngineInfo | null>(null);

  useEffect(() => {
    let live = true;
    setEngine(null);
    const pdf = doc.pdfDoc;
    void Promise.all([pdf.getMetadata().catch(() => null), pdf.getDownloadInfo().catch(() => null)]).then(([meta, download]) => {
      if (!live) return;
      setEngine({
        info: (meta?.info ?? {}) as Record<string, unknown>,
        xmpTitle: meta?.metadata?.get("dc:title") ?? null,
        length: download?.length ?? null,
      });
    });
    return () => {
      live = false;
    };
  }, [doc.pdfDoc]);

  const f = t.backstage.fields;
  const info = engine?.info ?? {};
  const pending = (value: string) => value || (engine ? "—" : "…");
  const date = (value: unknown) => (text(value) ? formatPdfDate(text(value), locale()) : "");
  const size = doc.pageSizes[doc.currentPage - 1];
  const location = locationOf(doc.path);
  const encrypted = info.IsEncrypted === true || !!info.EncryptFilterName || !!doc.password;
  const rows: [string, string][] = [
    [f.fileName, doc.name],
    [f.location, location === null ? f.dropped : location || "—"],
    [f.size, pending(engine?.length ? formatDocumentSize(engine.length) : "")],
    [f.pages, String(doc.pageCount)],
    [f.pageSize, size ? pageSizeMm(size) : "—"],
    [f.title, pending(text(info.Title) || engine?.xmpTitle || "")],
    [f.author, pending(text(info.Author))],
    [f.subject, pending(text(info.Subject))],
    [f.keywords, pending(text(info.Keywords))],
    [f.created, pending(date(info.CreationDate))],
    [f.modified, pending(date(info.ModDate))],
    [f.creator, pending(text(info.Creator))],
    [f.producer, pending(text(info.Producer))],
    [f.version, pending(text(info.PDFFormatVersion))],
    [f.encrypted, engine ? (encrypted ? t.backstage.yes : t.backstage.no) : "…"],
  ];
  return (
    <section className="bs-page-body">
      <h2>{t.backstage.infoTitle}</h2>
      <table className="bs-info">
        <tbody>
          {rows.map(([label, value]) => (
            <tr key={label}>
              <th scope="row">{label}</th>
              <td>{value}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
