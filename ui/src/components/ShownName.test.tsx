import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ShownName } from "./ShownName";

describe("ShownName", () => {
  it("isolates a name from the text around it and shows its override", () => {
    const { container } = render(
      <p>
        Moved <ShownName text={"invoice\u202efdp.mov"} /> to Trash
      </p>,
    );
    const name = container.querySelector("bdi");
    expect(name).toHaveAttribute("dir", "auto");
    expect(name).toHaveTextContent("invoice⟨U+202E⟩fdp.mov");
    expect(container).toHaveTextContent("Moved invoice⟨U+202E⟩fdp.mov to Trash");
    expect(container.textContent).not.toContain("\u202e");
  });
});
