#include "shell/scripts.hpp"

namespace vorlik::shell {

std::string_view bridge_relay_script() {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.vorlik;
  document.addEventListener("vorlik-ipc-request", (event) => {
    const request = event.detail;
    if (typeof request !== "string") return;
    let id = null;
    try { id = JSON.parse(request).id; } catch (_) { return; }
    handler.postMessage(request).then(
      (reply) => document.dispatchEvent(new CustomEvent("vorlik-ipc-reply", { detail: String(reply) })),
      (error) => document.dispatchEvent(new CustomEvent("vorlik-ipc-reply",
        { detail: JSON.stringify({ id, ok: false, value: String(error && error.message || error) }) })));
  });
})();)JS";
}

std::string_view page_transport_script() {
  return R"JS((() => {
  if (window.__VORLIK_IPC__) return;
  let next = 0;
  const pending = new Map();
  document.addEventListener("vorlik-ipc-reply", (event) => {
    let reply;
    try { reply = JSON.parse(event.detail); } catch (_) { return; }
    const waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.ok) waiter.resolve(reply.value); else waiter.reject(reply.value);
  });
  // The arguments travel as text of their own, so the native side reads them in one strict pass
  // knowing already which call they belong to.
  const send = (target, name, args) => new Promise((resolve, reject) => {
    const id = ++next;
    pending.set(id, { resolve, reject });
    const text = JSON.stringify(args === undefined ? {} : args);
    document.dispatchEvent(new CustomEvent("vorlik-ipc-request",
      { detail: JSON.stringify({ id, target, name, args: text }) }));
  });
  window.__VORLIK_SHELL__ = true;
  window.__VORLIK_IPC__ = {
    invoke: (name, args) => send("app", name, args),
    window: (name, args) => send("window", name, args),
    openChannel: () => {},
  };
})();)JS";
}

}  // namespace vorlik::shell
