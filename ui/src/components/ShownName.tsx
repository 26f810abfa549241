import { visibleControls } from "../format/shownName";

/** A name or path from the disk, isolated from the text around it with its hidden characters shown. */
export function ShownName({ text, className }: { text: string; className?: string }) {
  return (
    <bdi dir="auto" className={className}>
      {visibleControls(text)}
    </bdi>
  );
}
