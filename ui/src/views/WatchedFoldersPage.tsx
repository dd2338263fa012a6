import { useEffect, useRef, useState } from "react";
import { editRuleKey } from "../components/RuleList";
import { askDialog, pickFolder } from "../native/dialogs";
import { cn } from "../lib/cn";
import { useAppStore } from "../store/appStore";
import type { Rule } from "../types";
import { ADD_RULE_CARD, SETTINGS_BUTTON } from "./watched-folders/FolderCards";
import { FolderDetail } from "./watched-folders/FolderDetail";
import { FolderSidebar } from "./watched-folders/FolderSidebar";
import { GlobalSettingsModal } from "./watched-folders/GlobalSettingsModal";
import { SelectFolderPrompt } from "./watched-folders/SelectFolderPrompt";
import { useManualRun } from "./watched-folders/useManualRun";

// The start view: the watched folders in a sidebar and, for the selected one, its state, its
// buttons, the rule editor or the cards, and its rules. A folder is known by its path, so after
// each reload of the list the selection finds its folder again.
export function WatchedFoldersPage() {
  const folders = useAppStore((state) => state.folders);
  const loadRules = useAppStore((state) => state.loadRules);
  const addFolder = useAppStore((state) => state.addFolder);
  const removeFolder = useAppStore((state) => state.removeFolder);
  const toggleFolder = useAppStore((state) => state.toggleFolder);
  const { isRunning, runStrip, run } = useManualRun();

  const [selectedFolderPath, setSelectedFolderPath] = useState<string | null>(null);
  const [isEditorOpen, setIsEditorOpen] = useState(false);
  const [editingRule, setEditingRule] = useState<Rule | null>(null);
  const [isSettingsOpen, setIsSettingsOpen] = useState(false);

  useEffect(() => {
    void loadRules();
  }, [loadRules]);

  // Focus goes back to the control that opened the editor or the settings box once that has
  // closed and the control is drawn again: the "Add New Rule" card, the rule's pen button
  // (the card when that rule is gone meanwhile) or the settings button.
  const detail = useRef<HTMLDivElement>(null);
  const opener = useRef<string | null>(null);
  const focusAfterClose = useRef<string | null>(null);
  useEffect(() => {
    if (isEditorOpen || isSettingsOpen) return;
    const key = focusAfterClose.current;
    focusAfterClose.current = null;
    if (key === null || detail.current === null) return;
    const marked = [...detail.current.querySelectorAll<HTMLElement>("[data-focus-key]")];
    const target =
      marked.find((el) => el.dataset.focusKey === key) ??
      marked.find((el) => el.dataset.focusKey === ADD_RULE_CARD);
    target?.focus();
  }, [isEditorOpen, isSettingsOpen]);

  const selected = folders.find((folder) => folder.path === selectedFolderPath) ?? null;

  // A folder chosen (or added) is shown from its top, wherever the last one was scrolled to.
  const select = (path: string) => {
    if (detail.current !== null) detail.current.scrollTop = 0;
    setSelectedFolderPath(path);
    setIsEditorOpen(false);
    setEditingRule(null);
  };

  const closeEditor = () => {
    focusAfterClose.current = opener.current;
    setIsEditorOpen(false);
    setEditingRule(null);
  };

  const openEditor = (rule: Rule | null) => {
    opener.current = rule === null ? ADD_RULE_CARD : editRuleKey(rule.id);
    setEditingRule(rule);
    setIsEditorOpen(true);
  };

  const closeSettings = () => {
    focusAfterClose.current = SETTINGS_BUTTON;
    setIsSettingsOpen(false);
  };

  const add = async () => {
    try {
      const path = await pickFolder({ directory: true, multiple: false });
      if (typeof path !== "string" || path === "") return;
      await addFolder(path);
      select(path);
    } catch (error) {
      console.error(error);
    }
  };

  // No pending state: the store flips the flag when the back end has answered, and reports a
  // failure itself.
  const toggle = (path: string, enabled: boolean) => {
    toggleFolder(path, !enabled).catch(() => undefined);
  };

  const remove = async (path: string) => {
    const yes = await askDialog("Permanently stop watching this folder and remove it from the list?", {
      title: "Remove Folder",
      kind: "warning",
    }).catch(() => false);
    if (!yes) return;
    removeFolder(path).catch(() => undefined);
    setSelectedFolderPath(null);
  };

  return (
    <div className="flex h-full">
      <FolderSidebar
        folders={folders}
        selectedPath={selected?.path ?? null}
        onSelect={select}
        onAdd={() => void add()}
        className={cn("w-full md:flex md:w-80 md:shrink-0", selected && "hidden")}
      />
      {/* What is scrolled into view (by Tab, say) stops above the editor's footer, which sticks
          to the bottom of this area, and far enough below the top to show its focus ring. */}
      <div
        ref={detail}
        className={cn("relative flex-1 scroll-pt-2 scroll-pb-20 overflow-y-auto bg-white", !selected && "hidden md:block")}
      >
        {selected ? (
          <FolderDetail
            folder={selected}
            isRunning={isRunning}
            runStrip={runStrip}
            isEditorOpen={isEditorOpen}
            editingRule={editingRule}
            onBack={() => setSelectedFolderPath(null)}
            onRun={() => void run(selected.path)}
            onToggle={() => toggle(selected.path, selected.enabled)}
            onRemove={() => void remove(selected.path)}
            onOpenEditor={openEditor}
            onCloseEditor={closeEditor}
            onOpenSettings={() => setIsSettingsOpen(true)}
          />
        ) : (
          <SelectFolderPrompt />
        )}
      </div>
      <GlobalSettingsModal isOpen={isSettingsOpen} onClose={closeSettings} />
    </div>
  );
}
