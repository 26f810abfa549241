import { act, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { bootedBridge, mountPage } from "../test/page";
import { liftOverBar } from "./toastRoom";

describe("the toast stack's room over the workspace", () => {
  const workspace = { top: 100, bottom: 600 };
  // Stack 120 high with 16 on each side: a bar needs 152 free below it to leave the stack at the foot.
  it.each([
    ["no action bar", null, 0],
    ["a bar held at the foot", { top: 530, bottom: 600 }, 70],
    ["a bar coming into sight at the foot", { top: 580, bottom: 650 }, 20],
    ["a bar below the fold", { top: 600, bottom: 670 }, 0],
    ["a bar scrolled up out of sight", { top: 20, bottom: 100 }, 0],
    ["a hidden bar", { top: 0, bottom: 0 }, 0],
    ["a short view's bar with room below for the stack", { top: 300, bottom: 370 }, 0],
    ["a short view's bar without that room", { top: 400, bottom: 470 }, 200],
  ])("%s", (_case, bar, lift) => {
    expect(liftOverBar(workspace, bar, 120, 16)).toBe(lift);
  });
});

describe("the toast stack in the page", () => {
  afterEach(() => vi.restoreAllMocks());

  function rect(top: number, bottom: number): DOMRect {
    return { top, bottom, left: 0, right: 800, width: 800, height: bottom - top, x: 0, y: top } as DOMRect;
  }

  const stack = () => screen.getAllByRole("status")[0]!.parentElement!;

  it("stands above the Settings save bar and keeps the newest of more toasts than fit in sight", async () => {
    const controller = await mountPage(bootedBridge());
    act(() => controller.navigation.navigate("settings"));
    const bar = screen.getByRole("region", { name: "Save settings" });
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this === bar) return rect(520, 600);
      if (this.contains(bar)) return rect(100, 600);
      return rect(0, 0);
    });
    // Each toast 90 below the one before it in the stack.
    vi.spyOn(HTMLElement.prototype, "offsetTop", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("bw-toast") ? 90 * [...this.parentElement!.children].indexOf(this) : 0;
    });

    for (const title of ["First", "Second", "Third"]) {
      act(() => void controller.host.showToast({ kind: "info", title }));
    }
    expect(stack().style.bottom).toBe("96px");
    expect(stack().style.maxHeight).toBe("max(0px, calc(100% - 112px))");
    expect(stack().scrollTop).toBe(180);

    // The newest gone, the one before it is the newest in sight.
    act(() => controller.host.dismissToast(controller.host.state.toasts.at(-1)!.id));
    expect(stack().scrollTop).toBe(90);
  });

  it("stands at the foot of a view without an action bar", async () => {
    const controller = await mountPage(bootedBridge());
    act(() => controller.navigation.navigate("home"));
    act(() => void controller.host.showToast({ kind: "info", title: "Hello" }));
    expect(stack().style.bottom).toBe("16px");
  });
});
