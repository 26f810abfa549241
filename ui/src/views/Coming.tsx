/** Stands in for a view that a later release of the page brings. */
export function ComingView({ title }: { title: string }) {
  return (
    <div className="bw-view mx-auto max-w-[1100px] p-6">
      <h1 className="text-2xl font-semibold tracking-tight">{title}</h1>
      <p className="mt-2 text-sm text-muted">This view is coming soon.</p>
    </div>
  );
}
