// Optional-content groups of the document, with their visibility.
import { useEffect, useState, type ReactNode } from "react";
import { useTextTable, viewExtras } from "../../i18n";
import type { DocumentRecord } from "../../document/documentRecord";
import { layersChanged, optionalContentOf, useLayersVersion } from "../optionalContent";
import type { OptionalContentConfig } from "../pageRenderer";

/** An entry of the configuration's order: a group id, or a (possibly named) nested list. */
type OrderEntry = string | { readonly name?: string | null; readonly order: readonly OrderEntry[] };

export function LayersPanel({ doc }: { doc: DocumentRecord }) {
  const x = useTextTable(viewExtras);
  const [config, setConfig] = useState<{ doc: unknown; value: OptionalContentConfig | null } | null>(null);
  useLayersVersion();

  useEffect(() => {
    let live = true;
    optionalContentOf(doc.pdfDoc).then(
      (value) => live && setConfig({ doc: doc.pdfDoc, value }),
      () => live && setConfig({ doc: doc.pdfDoc, value: null }),
    );
    return () => {
      live = false;
    };
  }, [doc.pdfDoc]);

  if (!config || config.doc !== doc.pdfDoc) return <p className="nv-sb-empty">{x.loadingLayers}</p>;
  const value = config.value;
  const order = (value?.getOrder() ?? null) as OrderEntry[] | null;
  if (!value || !order?.length) return <p className="nv-sb-empty">{x.noLayers}</p>;

  const toggle = (id: string, visible: boolean) => {
    value.setVisibility(id, visible);
    layersChanged();
  };
  const showAll = () => {
    for (const [id] of value) value.setVisibility(id, true, false);
    layersChanged();
  };

  const entries = (list: readonly OrderEntry[], depth: number): ReactNode[] =>
    list.map((entry, i) => {
      if (typeof entry === "string") {
        const group = value.getGroup(entry) as { name?: string | null; visible?: boolean } | null;
        if (!group) return null;
        return (
          <label key={`g${i}:${entry}`} className="nv-layer" style={{ paddingLeft: 6 + 14 * depth }}>
            <input type="checkbox" checked={!!group.visible} onChange={(e) => toggle(entry, e.target.checked)} />
            <span>{group.name || entry}</span>
          </label>
        );
      }
      if (!entry || !Array.isArray(entry.order)) return null;
      if (!entry.name) return <div key={`n${i}`}>{entries(entry.order, depth)}</div>;
      return (
        <div key={`n${i}`} role="group" aria-label={entry.name}>
          <div className="nv-layer-heading" style={{ paddingLeft: 6 + 14 * depth }}>
            {entry.name}
          </div>
          {entries(entry.order, depth + 1)}
        </div>
      );
    });

  return (
    <div className="nv-layers">
      <div className="nv-sb-toolbar">
        <button type="button" className="nv-sb-text-button" onClick={showAll}>
          {x.showAll}
        </button>
      </div>
      <div className="nv-layer-list">{entries(order, 0)}</div>
    </div>
  );
}
