// The events the page listens to.
export const EVENTS = {
  scanCategory: "scan:category",
  scanDone: "scan:done",
  cleanProgress: "clean:progress",
  cleanItemDone: "clean:item_done",
  cleanDone: "clean:done",
  menuFeedback: "menu:feedback",
  menuCheckUpdates: "menu:check_updates",
} as const;
