// The page's only door to the native side, injected before any page script runs.
(() => {
  "use strict";
  if (window.__BRACKENWOLDE__) return;
  const channel = window.webkit.messageHandlers.brackenwolde;
  const listeners = new Map();
  const errorText = (error) =>
    typeof error === "string"
      ? error
      : error && typeof error.message === "string"
        ? error.message
        : String(error);

  const bridge = {
    invoke(cmd, args) {
      let payload;
      try {
        payload = JSON.stringify(args ?? {});
      } catch (error) {
        return Promise.reject(errorText(error));
      }
      return channel.postMessage({ cmd: String(cmd), payload }).then(
        (reply) => JSON.parse(reply),
        (error) => Promise.reject(errorText(error)),
      );
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      // A wrapper per subscription, so one handler subscribed twice is called twice.
      const entry = (payload) => handler(payload);
      listeners.get(name).add(entry);
      return () => {
        const set = listeners.get(name);
        if (set) set.delete(entry);
      };
    },
    __dispatch(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try {
          entry(payload);
        } catch (error) {
          // One failing listener must not keep the event from the others.
          setTimeout(() => {
            throw error;
          });
        }
      }
    },
  };
  Object.defineProperty(window, "__BRACKENWOLDE__", {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
  });
})();
