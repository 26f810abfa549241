import { useEffect, useRef } from "react";
import type { TriState } from "../state/selection";

export function TriStateCheckbox({
  state,
  label,
  title,
  disabled = false,
  onToggle,
}: {
  state: TriState;
  label: string;
  title?: string;
  disabled?: boolean;
  onToggle: () => void;
}) {
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = state === "mixed";
  }, [state]);
  return (
    <input
      ref={box}
      type="checkbox"
      className="bw-check"
      aria-label={label}
      title={title}
      checked={state === "checked"}
      aria-checked={state === "mixed" ? "mixed" : state === "checked"}
      disabled={disabled}
      onChange={onToggle}
    />
  );
}
