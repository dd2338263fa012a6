// The name under which the page shows a path: its last component. Both separators count, so a
// path written either way gives the same name; a path that ends in a separator (a drive or the
// file-system root) has no last component and is shown whole rather than as an empty name.
export function pathBaseName(path: string | null | undefined): string {
  if (!path) return "Unknown";
  const pieces = path.split(/[\\/]/);
  const last = pieces[pieces.length - 1];
  return last === "" ? path : last;
}
