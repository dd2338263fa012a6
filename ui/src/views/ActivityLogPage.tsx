// Stands in for the view until it is built.
export function ActivityLogPage() {
  return (
    <div className="h-full overflow-auto p-8">
      <h1 className="text-3xl font-bold tracking-tight text-gray-900">Activity Log</h1>
    </div>
  );
}
