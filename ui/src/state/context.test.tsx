import { act, render } from "@testing-library/react";
import { Profiler } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { installBridge } from "../native/bridge";
import { bootedBridge } from "../test/page";
import { ControllerProvider, pick, usePageState } from "./context";
import { PageController } from "./controller";

afterEach(() => {
  vi.useRealTimers();
});

describe("the store wakes only what changed", () => {
  it("a patch that sets fields to what they hold notifies no one; a real change does", () => {
    const controller = new PageController();
    const woken = vi.fn();
    controller.store.subscribe(woken);
    const before = controller.state;
    controller.host.patch({ scanSeconds: before.scanSeconds, view: before.view });
    controller.host.patch(() => ({}));
    controller.host.patch((state) => ({ toasts: state.toasts }));
    expect(woken).not.toHaveBeenCalled();
    expect(controller.state).toBe(before);
    controller.host.patch({ scanSeconds: 3 });
    expect(woken).toHaveBeenCalledTimes(1);
  });

  it("a component renders again only when its slice changes, whatever the selector builds", () => {
    const controller = new PageController();
    const renders: string[] = [];
    function Reader() {
      const { view } = usePageState(pick("view"));
      const seconds = usePageState((state) => ({ shown: state.scanSeconds })).shown;
      renders.push(`${view}:${seconds}`);
      return null;
    }
    render(
      <ControllerProvider controller={controller}>
        <Reader />
      </ControllerProvider>,
    );
    act(() => controller.host.patch({ errorText: "elsewhere", systemPrefersDark: true }));
    expect(renders).toEqual(["home:0"]);
    act(() => controller.host.patch({ scanSeconds: 2 }));
    act(() => controller.host.patch({ view: "settings" }));
    expect(renders).toEqual(["home:0", "home:2", "settings:2"]);
  });

  it("during a scan the page commits once a second, not at each 200 ms tick", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    installBridge(bootedBridge());
    const controller = new PageController();
    let commits = 0;
    render(
      <Profiler id="page" onRender={() => commits++}>
        <App controller={controller} />
      </Profiler>,
    );
    await act(() => vi.advanceTimersByTimeAsync(2500));
    act(() => controller.finishSplash());
    expect(controller.state.scanning).toBe(true);
    commits = 0;
    for (let tick = 0; tick < 5; tick++) await act(() => vi.advanceTimersByTimeAsync(200));
    expect(commits).toBe(1);
  });
});
