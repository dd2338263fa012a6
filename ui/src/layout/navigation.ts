// A link is active when the current path is its target or lies under it, without regard to
// case. The target "/" is therefore active only on the start page itself.
export function isActivePath(currentPath: string, target: string): boolean {
  const path = currentPath.toLowerCase();
  const to = target.toLowerCase();
  return path === to || path.startsWith(to + "/");
}
