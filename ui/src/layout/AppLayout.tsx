import type { ReactNode } from "react";
import { Link, Outlet, useLocation } from "react-router";
import { Activity, FolderOpen, Settings } from "lucide-react";
import { cn } from "../lib/cn";
import { isActivePath } from "./navigation";
import appIcon from "../assets/app_icon.png";

const linkBase =
  "flex items-center gap-2 rounded-md px-3 py-1.5 text-sm font-medium transition-colors";
const plainLink = {
  active: "bg-gray-100 text-gray-900",
  idle: "text-gray-500 hover:bg-gray-50 hover:text-gray-900",
};
const accentLink = {
  active: "bg-indigo-50 text-indigo-600",
  idle: "text-gray-500 hover:bg-gray-50 hover:text-indigo-600",
};

interface HeaderLinkProps {
  to: string;
  look: typeof plainLink;
  children: ReactNode;
}

function HeaderLink({ to, look, children }: HeaderLinkProps) {
  const { pathname } = useLocation();
  const active = isActivePath(pathname, to);
  return (
    <Link
      to={to}
      aria-current={active ? "page" : undefined}
      className={cn(linkBase, active ? look.active : look.idle)}
    >
      {children}
    </Link>
  );
}

// The frame of every view: the header with the brand and the links, and below it the content
// area, which clips and never scrolls (each view scrolls inside itself).
export function AppLayout() {
  return (
    <div className="flex h-screen flex-col bg-gray-50 text-gray-900">
      <header className="relative z-10 flex h-14 shrink-0 items-center justify-between border-b border-gray-200 bg-white px-4 shadow-sm">
        <div className="flex items-center gap-8">
          <div className="flex items-center gap-2">
            <img src={appIcon} alt="Dovrel Logo" className="h-8 w-8 object-contain" />
            <span className="text-xl font-bold tracking-tight text-gray-900">Dovrel</span>
          </div>
          <nav className="flex items-center gap-1">
            <HeaderLink to="/" look={plainLink}>
              <FolderOpen className="h-4 w-4 shrink-0" />
              Watched Folders
            </HeaderLink>
            <HeaderLink to="/activity" look={plainLink}>
              <Activity className="h-4 w-4 shrink-0" />
              Activity Log
            </HeaderLink>
          </nav>
        </div>
        <div className="flex items-center">
          <HeaderLink to="/settings" look={plainLink}>
            <Settings className="h-4 w-4 shrink-0" />
            Settings
          </HeaderLink>
          <div className="mx-2 h-6 w-px bg-gray-200" />
          <HeaderLink to="/help" look={accentLink}>
            <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full border border-current text-xs font-bold">
              ?
            </span>
            <span className="hidden sm:inline">Help</span>
          </HeaderLink>
        </div>
      </header>
      <main className="relative min-h-0 flex-1 overflow-hidden">
        <Outlet />
      </main>
    </div>
  );
}
