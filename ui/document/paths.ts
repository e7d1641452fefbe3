// How file paths are compared. Linux file systems tell case apart: "Report.pdf" and "report.pdf"
// are two files, so a path is its own key.

export function pathKey(path: string): string {
  return path;
}

export function samePath(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b);
}
