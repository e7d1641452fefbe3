// The frame's line icons: paths on a 24-pixel grid, drawn with the current text colour.
const paths = {
  hand: "M8 13V5.5a1.5 1.5 0 0 1 3 0V11m0-6.5V4a1.5 1.5 0 0 1 3 0v7m0-5.5a1.5 1.5 0 0 1 3 0V12m0-3.5a1.5 1.5 0 0 1 3 0V15a6 6 0 0 1-6 6h-1.5a6 6 0 0 1-4.8-2.4L4.3 15a1.6 1.6 0 0 1 2.5-2L8 14.5",
  select: "M5 3l14 8-6.5 1.5L9.5 19z",
  snapshot: "M4 8h3l2-3h6l2 3h3v11H4zM12 16.5a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z",
  loupe: "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L21 21M10.5 7.5v6M7.5 10.5h6",
  marquee: "M3 3h3M9 3h3M15 3h3M21 6v3M3 9v3M3 15v3M21 12v1M3 21h3M9 21h3M21 3v0M13 13l8 8M13 13h5M13 13v5",
  zoomIn: "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L21 21M10.5 7.5v6M7.5 10.5h6",
  zoomOut: "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L21 21M7.5 10.5h6",
  actualSize: "M5 4h14v16H5zM9 9l1.5-1v8M14 9l1.5-1v8",
  fitPage: "M6 3h12v18H6zM9 7h6M9 11h6M9 15h4",
  fitWidth: "M3 5h18v14H3zM6 12h12M8 9.5L5.5 12 8 14.5M16 9.5l2.5 2.5-2.5 2.5",
  fitVisible: "M5 3h14v18H5zM8 7h8v10H8z",
  rotateLeft: "M4 4v5h5M4.6 9A8 8 0 1 1 6 17",
  rotateRight: "M20 4v5h-5M19.4 9A8 8 0 1 0 18 17",
  first: "M6 5v14M18 6l-7 6 7 6",
  prev: "M15 6l-6 6 6 6",
  next: "M9 6l6 6-6 6",
  last: "M18 5v14M6 6l7 6-7 6",
  back: "M10 6l-6 6 6 6M4 12h16",
  forward: "M14 6l6 6-6 6M20 12H4",
  search: "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L21 21",
  word: "M6 3h9l4 4v14H6zM8.5 11l1.5 6 2-5 2 5 1.5-6",
  excel: "M6 3h9l4 4v14H6zM9 11l6 6M15 11l-6 6",
  powerpoint: "M6 3h9l4 4v14H6zM10 17v-6h3a1.8 1.8 0 0 1 0 3.6h-3",
  text: "M6 3h9l4 4v14H6zM9 11h6M9 14h6M9 17h4",
  ocr: "M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M8 9h8M12 9v7",
  images: "M3 5h18v14H3zM3 16l5-5 4 4 3-3 6 6M16 9.5a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3",
  open: "M3 7V5h6l2 2h9v12H3zM3 10h18",
  print: "M7 9V3h10v6M7 17H4v-8h16v8h-3M7 14h10v7H7z",
  readMode: "M12 6c-2-1.5-5-2-8-1.5V19c3-.5 6 0 8 1.5 2-1.5 5-2 8-1.5V4.5c-3-.5-6 0-8 1.5zM12 6v14.5",
  fullScreen: "M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5",
  reflow: "M4 6h16M4 10h16M4 14h10M4 18h7M17 14l3 3-3 3",
  textViewer: "M5 5h14M12 5v14M9 19h6",
  single: "M7 3h10v18H7z",
  continuous: "M7 2h10v9H7zM7 13h10v9H7z",
  facing: "M2 5h9v14H2zM13 5h9v14h-9z",
  continuousFacing: "M2 2h9v9H2zM13 2h9v9h-9zM2 13h9v9H2zM13 13h9v9h-9z",
  cover: "M8 3h8v11H8zM2 16h9v5H2zM13 16h9v5h-9z",
  split: "M3 4h18v16H3zM12 4v16",
  reverse: "M7 4v16M4 17l3 3 3-3M17 20V4M14 7l3-3 3 3",
  night: "M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z",
  autoScroll: "M12 3v18M7 16l5 5 5-5M7 8l5-5 5 5",
  navPanel: "M3 4h18v16H3zM9 4v16",
  defaultApp: "M12 3l2.6 5.6 6.1.7-4.5 4.2 1.2 6L12 16.6 6.6 19.5l1.2-6-4.5-4.2 6.1-.7z",
  keyboard: "M2 6h20v12H2zM6 10h1M10 10h1M14 10h1M18 10h1M6 14h12",
  sun: "M12 16a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4",
  moon: "M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z",
  file: "M6 3h9l4 4v14H6zM15 3v4h4",
  pin: "M9 4h6M10 4v6l-3 4h10l-3-4V4M12 14v7",
  trash: "M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14",
  close: "M6 6l12 12M18 6L6 18",
  folder: "M3 6V5h6l2 2h10v12H3z",
  up: "M12 20V5M6 11l6-6 6 6",
  refresh: "M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7",
  info: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5v.5",
  recent: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7v5l3 2",
  save: "M5 3h11l3 3v15H5zM8 3v6h8V3M8 21v-7h8v7",
  settings: "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19 12l2-1-1-3-2 .3-1.3-1.3.3-2-3-1-1 2h-2l-1-2-3 1 .3 2L5 7.3 3 7l-1 3 2 1v2l-2 1 1 3 2-.3 1.3 1.3-.3 2 3 1 1-2h2l1 2 3-1-.3-2 1.3-1.3 2 .3 1-3-2-1z",
  exit: "M14 4h5v16h-5M10 8l-4 4 4 4M6 12h10",
  drive: "M3 14h18v5H3zM5 14l2-9h10l2 9M17 16.5h.01",
  removable: "M8 3h8v6H8zM6 9h12v12H6z",
  network: "M3 14h18v5H3zM12 14V9M7 5h10v4H7z",
  comment: "M4 4h16v12H9l-5 4z",
  pages: "M8 3h11v14H8zM5 7v14h11",
  lock: "M6 11h12v10H6zM8.5 11V7.5a3.5 3.5 0 0 1 7 0V11",
  edit: "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
  speaker: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6",
  highlighter: "M9 15l-4 4h5l2-2M8 14l8-8 3 3-8 8zM4 21h16",
  underline: "M7 4v7a5 5 0 0 0 10 0V4M5 20h14",
  strikeout: "M4 12h16M16 6.5C15 5 13.6 4.5 12 4.5c-2.5 0-4 1.3-4 3 0 4 8 2.5 8 7 0 1.8-1.7 3-4 3-1.9 0-3.3-.7-4.2-2",
  typewriter: "M5 5h14M12 5v14M9 19h6",
  rectangle: "M4 6h16v12H4z",
  ellipse: "M12 18c4.4 0 8-2.7 8-6s-3.6-6-8-6-8 2.7-8 6 3.6 6 8 6z",
  line: "M5 19L19 5",
  arrow: "M5 19L19 5M11 5h8v8",
  polygon: "M12 3l8 6-3 10H7L4 9z",
  cloud: "M7 18a4 4 0 0 1-.6-8 5.5 5.5 0 0 1 10.7-1.2A4.5 4.5 0 0 1 17.5 18z",
  callout: "M10 4h10v9h-6l-4 3zM10 13L4 20",
  ruler: "M3 17L17 3l4 4L7 21zM7 13l2 2M10 10l2 2M13 7l2 2",
  perimeter: "M5 18l3-12 8 3 3 9z",
  area: "M4 18l4-13 12 4-2 9zM8 11h6M7 15h9",
  image: "M3 5h18v14H3zM3 16l5-5 4 4 3-3 6 6M15.5 9.5a1.5 1.5 0 1 0 0-.01",
  paperclip: "M16.5 6.5l-7.8 7.8a2 2 0 0 0 2.8 2.8l8.5-8.5a4 4 0 0 0-5.7-5.7L5.7 11.5a6 6 0 0 0 8.5 8.5l6.3-6.3",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  stamp: "M9 3h6v6l2 5H7l2-5zM5 14h14v4H5zM5 21h14",
  signature: "M3 17c3-6 5-8 6-6s-2 7 1 6 3-5 5-5 1 4 3 4 2-1 3-2M3 21h18",
} as const;

export type IconName = keyof typeof paths;

export function Icon({ name, size = 20 }: { name: IconName; size?: number }) {
  return <LineIcon path={paths[name]} size={size} className="icon" />;
}

/** A line icon on the 24-pixel grid in the current text colour; shared by every icon set. */
export function LineIcon({ path, size, className }: { path: string; size: number; className: string }) {
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.7}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={path} />
    </svg>
  );
}
