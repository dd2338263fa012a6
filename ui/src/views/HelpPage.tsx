// The help page: what Dovrel does, the three steps of using it, its key features and three
// short guides. It is static: no state, no store, no calls.

import type { ReactNode } from "react";
import { Link } from "react-router";
import { ArrowRight, Calendar, CirclePlay, FileText, FolderPlus, RotateCcw, Zap, type LucideIcon } from "lucide-react";
import { buttonVariants } from "../components/ui/button";
import { cn } from "../lib/cn";

interface Step {
  number: string;
  badge: string;
  title: string;
  text: string;
}

const STEPS: readonly Step[] = [
  {
    number: "1",
    badge: "bg-indigo-50 text-indigo-600",
    title: "Watch a Folder",
    text: "Select any directory on your computer for Dovrel to monitor.",
  },
  {
    number: "2",
    badge: "bg-orange-50 text-orange-600",
    title: "Define Rules",
    text: 'Set conditions (e.g., "is PDF") and actions (e.g., "Move to Documents").',
  },
  {
    number: "3",
    badge: "bg-green-50 text-green-600",
    title: "Let It Run",
    text: "Dovrel processes files automatically. Undo any time if you change your mind.",
  },
];

interface Feature {
  icon: LucideIcon;
  colour: string;
  title: string;
  description: string;
}

const FEATURES: readonly Feature[] = [
  {
    icon: RotateCcw,
    colour: "text-blue-600",
    title: "Undo Capabilities",
    description: "Made a mistake? Easily revert any action from the Activity Log with a single click.",
  },
  {
    icon: Calendar,
    colour: "text-purple-600",
    title: "Smart Date Grouping",
    description: "Organize photos and docs into folders by Year, Month, or Day. Fully customizable formats.",
  },
  {
    icon: CirclePlay,
    colour: "text-green-600",
    title: "Instant Testing",
    description: "Test your rules against existing files before saving to ensure they work exactly as expected.",
  },
  {
    icon: FileText,
    colour: "text-orange-600",
    title: "Rich Conditions",
    description: "Filter files by Name, Extension, and more. Chain multiple conditions for precise control.",
  },
];

function FeatureCard({ icon: Icon, colour, title, description }: Feature) {
  return (
    <div className="flex gap-4 rounded-xl border border-gray-100 bg-gray-50 p-6 transition-all duration-200 hover:bg-white hover:shadow-md">
      <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-lg border border-gray-100 bg-white shadow-sm">
        <Icon size={24} className={colour} aria-hidden="true" />
      </div>
      <div>
        <h3 className="font-semibold text-gray-900">{title}</h3>
        <p className="mt-1 text-sm leading-relaxed text-gray-500">{description}</p>
      </div>
    </div>
  );
}

function GuideCard({ number, title, children }: { number: string; title: string; children: ReactNode }) {
  return (
    <div className="group rounded-lg border border-gray-200 bg-white p-6">
      <div className="flex gap-6">
        <span className="font-mono text-2xl font-bold text-gray-500 transition-colors group-hover:text-blue-500">
          {number}
        </span>
        <div>
          <h3 className="text-lg font-medium text-gray-900 transition-colors group-hover:text-blue-600">{title}</h3>
          <div className="mt-3 space-y-2 border-l border-gray-200 pl-4 text-sm leading-relaxed text-gray-600">
            {children}
          </div>
        </div>
      </div>
    </div>
  );
}

function Chip({ children }: { children: ReactNode }) {
  return (
    <span className="inline-flex items-center gap-1 rounded-sm bg-gray-100 px-1.5 py-0.5 font-mono text-xs">
      {children}
    </span>
  );
}

export function HelpPage() {
  return (
    <div className="h-full overflow-y-auto bg-white">
      <section className="bg-slate-900 px-6 py-16 text-center text-white">
        <div className="mx-auto mb-6 flex h-16 w-16 items-center justify-center rounded-2xl bg-blue-600 shadow-lg shadow-blue-500/20">
          <Zap size={32} fill="currentColor" className="text-white" aria-hidden="true" />
        </div>
        <h1 className="text-4xl font-bold tracking-tight">Master Your File Organization</h1>
        <p className="mx-auto mt-4 max-w-2xl text-lg text-slate-300">
          {
            "Dovrel automates your file management with powerful rules, ensuring every file lands exactly where it belongs."
          }
        </p>
        {/* One control, a link drawn as the large button: a button inside a link would be two
            stops for the keyboard and two things for a screen reader. */}
        <Link
          to="/"
          className={cn(
            buttonVariants({ size: "lg" }),
            "mt-8 h-12 rounded-full bg-blue-600 px-8 text-lg font-semibold text-white shadow-lg shadow-blue-900/20 transition-all hover:scale-105 hover:bg-blue-700",
          )}
        >
          Get Started Now
          <ArrowRight size={20} className="ml-2" aria-hidden="true" />
        </Link>
      </section>

      <div className="mx-auto max-w-5xl space-y-16 px-6 py-12">
        <section>
          <h2 className="mb-10 text-center text-2xl font-bold text-gray-900">How Dovrel Works</h2>
          <div className="relative grid gap-8 md:grid-cols-3">
            <div className="absolute top-12 right-0 left-0 hidden h-px bg-gray-200 md:block" aria-hidden="true" />
            {STEPS.map((step) => (
              <div
                key={step.number}
                className="relative rounded-xl border border-gray-100 bg-white p-6 text-center shadow-sm transition-transform duration-300 hover:-translate-y-1"
              >
                <div
                  className={`mx-auto mb-4 flex h-14 w-14 items-center justify-center rounded-full text-xl font-bold ring-4 ring-white ${step.badge}`}
                >
                  {step.number}
                </div>
                <h3 className="font-semibold text-gray-900">{step.title}</h3>
                <p className="mt-2 text-sm text-gray-500">{step.text}</p>
              </div>
            ))}
          </div>
        </section>

        <section>
          <h2 className="mb-6 text-2xl font-bold text-gray-900">Key Features</h2>
          <div className="grid gap-6 md:grid-cols-2">
            {FEATURES.map((feature) => (
              <FeatureCard key={feature.title} {...feature} />
            ))}
          </div>
        </section>

        <section>
          <h2 className="mb-6 text-2xl font-bold text-gray-900">Detailed Guides</h2>
          <div className="space-y-4">
            <GuideCard number="01" title="Adding your first Watched Folder">
              <p>
                {"1. Go to the "}
                <strong>Dashboard</strong>
                {"."}
              </p>
              <p>
                {"2. Click the "}
                <Chip>
                  <FolderPlus size={12} aria-hidden="true" />
                  Add Folder
                </Chip>
                {" button in the sidebar."}
              </p>
              <p>3. Select the directory you want to organize. It will appear in your list.</p>
            </GuideCard>
            <GuideCard number="02" title="creating a Move Rule">
              <p>1. Select a folder from the sidebar.</p>
              <p>
                {"2. Click the large "}
                <strong>Add New Rule</strong>
                {" card."}
              </p>
              <p>3. Name your rule (e.g., "Move Images").</p>
              <p>
                {"4. Under "}
                <strong>Conditions</strong>
                {", set "}
                <em>File Extension is jpg</em>
                {"."}
              </p>
              <p>
                {"5. Under "}
                <strong>Actions</strong>
                {", choose "}
                <em>Move to...</em>
                {" and select your destination folder."}
              </p>
              <p>
                {"6. Click "}
                <strong>Save Rule</strong>
                {"."}
              </p>
            </GuideCard>
            <GuideCard number="03" title="Using Date Grouping">
              <p>Perfect for cleaning up photo dumps!</p>
              <p>
                {"1. In the Rule Builder, choose "}
                <strong>Group by...</strong>
                {" as the action."}
              </p>
              <p>
                {"2. Select "}
                <strong>Date (Created)</strong>
                {" as the strategy."}
              </p>
              <p>
                {"3. Pick a preset format (e.g., Year/Month) or choose "}
                <strong>Custom...</strong>
                {" to define your own pattern (like %Y - %B)."}
              </p>
            </GuideCard>
          </div>
        </section>

        <footer className="border-t border-gray-100 pt-8 text-center text-sm text-gray-500">Dovrel v0.1.0</footer>
      </div>
    </div>
  );
}
