/*
 * Supplies the browser side of the test host: a page script that defines `window.__VORLIK_IPC__`,
 * a worker script that does its network traffic, and the edit that puts the page script into the
 * HTML. A call gets a number, goes to the worker, is posted over HTTP, and its reply settles the
 * promise stored under that number. Channel events take the same way back but are delivered as
 * packets with a running index. The message shapes are shared by the two scripts, so a change to
 * one needs the same change in the other.
 */
#include "testhost/http_bridge.hpp"

#include "testhost/preview_route.hpp"

namespace vorlik::testhost {

std::string http_bridge_script() {
  // The fast path in `settle` cuts the text by position: {"ok":[1,2]} loses its first six
  // characters and its last, leaving [1,2]. It therefore relies on an answer with no space before
  // the value, no other member and nothing after the closing brace. An answer in any other form
  // goes through JSON.parse.
  return R"JS((() => {
  const token = new URLSearchParams(window.location.search).get("token") || "";
  const deliver = (packets) => {
    const ipc = window.__VORLIK_IPC__;
    if (ipc && ipc.deliver) ipc.deliver(packets);
  };
  // A worker makes the calls and reads the channels: a reply of megabytes or a stream of large
  // snapshots would otherwise hold the page's thread while it arrives, which the window's own
  // bridge never does. Replies and channel messages come over as text, decoded there, except a
  // long reply: its bytes are handed over without a copy and decoded here in one step, since
  // copying a string of megabytes between the threads took 50-140 ms.
  const worker = new Worker(".)JS" +
         std::string(kBridgeWorkerPath) + R"JS(");
  const waiting = new Map();
  let next = 0;
  // An answer is written {"ok":value} or {"err":value}: the value of the first is left to the
  // page's own reader, which reads a long one in slices.
  const okHead = '{"ok":';
  const decoder = new TextDecoder();
  const settle = ({ status, bytes, text = decoder.decode(bytes), error }) => {
    if (error !== undefined) throw error;
    if (status !== 200) throw text;
    const parse = window.__VORLIK_IPC__.parse;
    if (parse && text.startsWith(okHead)) return parse(text.slice(okHead.length, -1));
    const body = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(body, "ok")) return body.ok;
    throw body.err;
  };
  worker.onmessage = ({ data }) => {
    if (data.channel !== undefined) {
      const { channel, index, text, end } = data;
      return deliver([end ? [channel, index, null, true] : [channel, index, JSON.parse(text)]]);
    }
    const waiter = waiting.get(data.id);
    waiting.delete(data.id);
    try {
      waiter.resolve(settle(data));
    } catch (rejection) {
      waiter.reject(rejection);
    }
  };
  fetch(".)JS" +
         std::string(kPreviewPrefix) +
         R"JS(/?token=" + encodeURIComponent(token)).catch(() => null);
  window.__VORLIK_IPC__ = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        waiting.set(id, { resolve, reject });
        worker.postMessage({ id, token, name, body: JSON.stringify(args === undefined ? {} : args) });
      });
    },
    // There is no native window behind a browser tab.
    async window() { return null; },
    // Previews are served here on the page's own origin, behind a cookie their first request sets.
    previewBase: new URL(".)JS" +
         std::string(kPreviewPrefix) + R"JS(", window.location.href).href,
    openChannel(id) {
      worker.postMessage({ channel: id, token });
    },
  };
})();
)JS";
}

std::string_view http_bridge_worker_script() {
  // The relative `ipc/` and `channel/` addresses resolve against the worker script's own URL, not
  // the page's. A reply without a Content-Length counts as 0 and is sent as text; one of 262145
  // bytes is the first to go as a buffer, which is transferred and so no longer usable here. The
  // channel's token travels in the query because EventSource cannot set headers, and closing on an
  // error stops its automatic reconnect. After three messages, numbered 0 to 2, the end carries
  // index 3.
  return R"JS(// A call is answered {id, status, text} or {id, error}; a channel's messages come as
// {channel, index, text}, then {channel, index, end}. A long reply comes as {id, status, bytes}.
const longReply = 256 * 1024;
const call = async ({ id, token, name, body }) => {
  try {
    const response = await fetch("ipc/" + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Vorlik-Token": token },
      body,
    });
    const { status } = response;
    if (Number(response.headers.get("Content-Length")) <= longReply)
      return postMessage({ id, status, text: await response.text() });
    // Read through a blob: Chromium reads a body of megabytes as text or as an array buffer some
    // twice as slowly, 120-340 ms for 4 MB.
    const bytes = await (await response.blob()).arrayBuffer();
    postMessage({ id, status, bytes }, [bytes]);
  } catch (error) {
    postMessage({ id, error });
  }
};
const listen = ({ channel, token }) => {
  const source = new EventSource("channel/" + encodeURIComponent(channel) + "?token=" + encodeURIComponent(token));
  let index = 0;
  source.onmessage = (event) => postMessage({ channel, index: index++, text: event.data });
  source.addEventListener("end", () => {
    source.close();
    postMessage({ channel, index, end: true });
  });
  source.onerror = () => source.close();
};
onmessage = ({ data }) => (data.channel === undefined ? call(data) : listen(data));
)JS";
}

std::string with_bridge(std::string index_html) {
  // The tag has neither `defer` nor `async`, so the browser runs the bridge before it parses on,
  // and scripts further down find `window.__VORLIK_IPC__` defined.
  const std::string tag = "<script src=\"." + std::string(kBridgePath) + "\"></script>";
  // The search leaves out the closing bracket so that a tag with attributes matches: in
  // `<head><script src=...>` it gives 6, and the bridge goes in there. A page without a script
  // comes back unchanged.
  const auto at = index_html.find("<script");
  if (at == std::string::npos) return index_html;
  index_html.insert(at, tag);
  return index_html;
}

}  // namespace vorlik::testhost
