// The Home tab's Convert buttons: each opens the Convert page with its format chosen.
import { useActiveDoc } from "../document/documentStore";
import { useTexts } from "../i18n";
import { Row, SmallButton } from "../kit/ribbonParts";
import { chooseConvertFormat, type ConvertFormat } from "./convertStore";

export function ConvertButtons({ openPage }: { openPage: () => void }) {
  const t = useTexts();
  const doc = useActiveDoc();
  const button = (format: ConvertFormat, icon: "word" | "excel" | "powerpoint" | "text", label: string, title: string) => (
    <SmallButton
      icon={icon}
      label={label}
      title={title}
      disabled={!doc}
      onClick={() => {
        chooseConvertFormat(format);
        openPage();
      }}
    />
  );
  return (
    <>
      <Row>
        {button("docx", "word", t.convert.formats.docx.label, t.ribbon.toWord)}
        {button("xlsx", "excel", t.convert.formats.xlsx.label, t.ribbon.toExcel)}
      </Row>
      <Row>
        {button("pptx", "powerpoint", t.convert.formats.pptx.label, t.ribbon.toPowerPoint)}
        {button("txt", "text", t.ribbon.text, t.ribbon.toText)}
      </Row>
    </>
  );
}
