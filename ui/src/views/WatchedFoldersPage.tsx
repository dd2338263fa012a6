// Stands in for the view until it is built.
export function WatchedFoldersPage() {
  return (
    <div className="h-full overflow-auto p-8">
      <h1 className="text-3xl font-bold tracking-tight text-gray-900">Watched Folders</h1>
    </div>
  );
}
