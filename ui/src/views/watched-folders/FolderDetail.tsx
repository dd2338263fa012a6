import { useNavigate } from "react-router";
import { Button } from "../../components/ui/button";
import { RuleList } from "../../components/RuleList";
import { RuleEditorPanel } from "../../components/rule-editor/RuleEditorPanel";
import type { Rule, WatchedFolder } from "../../types";
import { FolderCards } from "./FolderCards";
import { FolderHeader, type RunStrip } from "./FolderHeader";

interface FolderDetailProps {
  folder: WatchedFolder;
  isRunning: boolean;
  runStrip: RunStrip | null;
  // The rule editor, when open, stands in place of the cards; `editingRule` is null for a new rule.
  isEditorOpen: boolean;
  editingRule: Rule | null;
  onBack: () => void;
  onRun: () => void;
  onToggle: () => void;
  onRemove: () => void;
  onOpenEditor: (rule: Rule | null) => void;
  onCloseEditor: () => void;
  onOpenSettings: () => void;
}

// The selected folder: its header, the rule editor or the cards, and its rules.
export function FolderDetail(props: FolderDetailProps) {
  const { folder, isEditorOpen, editingRule, onOpenEditor, onCloseEditor } = props;
  const navigate = useNavigate();
  return (
    <div className="mx-auto max-w-5xl space-y-8 px-4 pb-8 pt-14 lg:px-6">
      <Button variant="ghost" size="sm" className="md:hidden" onClick={props.onBack}>
        ← Back to Folders
      </Button>
      <FolderHeader
        folder={folder}
        isRunning={props.isRunning}
        runStrip={props.runStrip}
        onRun={props.onRun}
        onToggle={props.onToggle}
        onRemove={props.onRemove}
      />
      {isEditorOpen ? (
        <RuleEditorPanel
          folderPath={folder.path}
          initialData={editingRule}
          onClose={onCloseEditor}
          onSaved={onCloseEditor}
        />
      ) : (
        <FolderCards
          folderPath={folder.path}
          onAddRule={() => onOpenEditor(null)}
          onOpenSettings={props.onOpenSettings}
          onOpenActivity={() => void navigate("/activity")}
        />
      )}
      <section className="space-y-4">
        <h2 className="text-lg font-semibold text-gray-900">Active Rules</h2>
        <RuleList folderPath={folder.path} onEdit={onOpenEditor} />
      </section>
    </div>
  );
}
