// Class texts shared by the editor's rows.
export const rowPrefix = "w-8 shrink-0 text-right font-mono text-xs text-gray-500";
export const rowRemoveButton = "h-8 w-8 shrink-0 text-gray-400 hover:bg-red-50 hover:text-red-500";
