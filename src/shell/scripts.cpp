/*
 * Supplies two scripts that meet only through events on the document. The transport turns each
 * call into a request event and a waiting promise; the relay posts the request to the native
 * handler, joins a reply that comes in parts and sends it back as a reply event. The id set by the
 * transport travels the whole way and picks the promise to settle.
 */
#include "shell/scripts.hpp"

namespace vorlik::shell {

// The id is read before posting so that a failed post or part can still be answered with ok false
// under that id, which rejects the caller's promise instead of leaving it waiting. In a head of
// the marker and "3:1:abc", count and token are one character each, so the first part starts at 1
// + 1 + 3 = 5, just past the second colon.
std::string_view bridge_relay_script() {
  return R"JS((() => {
  const handler = window.webkit.messageHandlers.vorlik;
  const ask = (request) => handler.postMessage(request).then(String);
  // A long reply comes as a head: "\u0001", the number of its parts, ":", its token, ":", then
  // its first part. The other parts are asked for at once and joined in their order.
  const whole = async (text) => {
    if (text.charCodeAt(0) !== 1) return text;
    const [count, token] = text.slice(1).split(":", 2);
    const first = text.slice(count.length + token.length + 3);
    const rest = await Promise.all(Array.from({ length: Number(count) - 1 }, (_, i) =>
      ask(JSON.stringify({ id: null, target: "part", name: token, args: JSON.stringify({ index: i + 1 }) }))));
    return first + rest.join("");
  };
  document.addEventListener("vorlik-ipc-request", (event) => {
    const request = event.detail;
    if (typeof request !== "string") return;
    let id = null;
    try { id = JSON.parse(request).id; } catch (_) { return; }
    ask(request).then(whole).then(
      (reply) => document.dispatchEvent(new CustomEvent("vorlik-ipc-reply", { detail: reply })),
      (error) => document.dispatchEvent(new CustomEvent("vorlik-ipc-reply",
        { detail: JSON.stringify({ id, ok: false, value: String(error && error.message || error) }) })));
  });
})();)JS";
}

// A second run in the same page returns at once, keeping the counter and the waiting calls. Once
// the page has set parse, a reply such as {"id":7,"ok":true,"value":[1]} is cut after "value": and
// before the last brace, leaving [1] for it; otherwise JSON.parse reads the whole. A waiter is
// removed before it is settled, so a repeated reply is ignored. An error value may itself be a
// promise, so it is resolved before the reject.
std::string_view page_transport_script() {
  return R"JS((() => {
  if (window.__VORLIK_IPC__) return;
  let next = 0;
  const pending = new Map();
  // Every reply is written {"id":…,"ok":…,"value":…} in that order, so its head can be read
  // apart and the value left to the page's own reader, which reads a long one in slices.
  const head = /^\{"id":(\d+),"ok":(true|false),"value":/;
  const settle = (id, ok, value) => {
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    if (ok) waiter.resolve(value); else Promise.resolve(value).then(waiter.reject, waiter.reject);
  };
  document.addEventListener("vorlik-ipc-reply", (event) => {
    const text = event.detail;
    const parse = window.__VORLIK_IPC__.parse;
    const split = parse && typeof text === "string" ? head.exec(text) : null;
    if (split) return settle(Number(split[1]), split[2] === "true", parse(text.slice(split[0].length, -1)));
    let reply;
    try { reply = JSON.parse(text); } catch (_) { return; }
    settle(reply.id, reply.ok, reply.value);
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
