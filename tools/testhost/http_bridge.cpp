#include "testhost/http_bridge.hpp"

namespace vorlik::testhost {

std::string http_bridge_script() {
  return R"JS((() => {
  const token = new URLSearchParams(window.location.search).get("token") || "";
  const deliver = (packets) => {
    const ipc = window.__VORLIK_IPC__;
    if (ipc && ipc.deliver) ipc.deliver(packets);
  };
  // A worker makes the calls and hands each reply over as bytes: a reply of megabytes would
  // otherwise hold the page's thread while it arrives, which the window's own bridge never does.
  const calls = new Worker(".)JS" +
         std::string(kBridgeWorkerPath) + R"JS(");
  const waiting = new Map();
  let next = 0;
  const settle = ({ status, bytes, error }) => {
    if (error !== undefined) throw error;
    const text = new TextDecoder().decode(bytes);
    if (status !== 200) throw text;
    const body = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(body, "ok")) return body.ok;
    throw body.err;
  };
  calls.onmessage = ({ data }) => {
    const waiter = waiting.get(data.id);
    waiting.delete(data.id);
    try {
      waiter.resolve(settle(data));
    } catch (rejection) {
      waiter.reject(rejection);
    }
  };
  window.__VORLIK_IPC__ = {
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = ++next;
        waiting.set(id, { resolve, reject });
        calls.postMessage({ id, token, name, body: JSON.stringify(args === undefined ? {} : args) });
      });
    },
    // There is no native window behind a browser tab.
    async window() { return null; },
    openChannel(id) {
      const source = new EventSource("channel/" + encodeURIComponent(id) + "?token=" + encodeURIComponent(token));
      let index = 0;
      source.onmessage = (event) => deliver([[id, index++, JSON.parse(event.data)]]);
      source.addEventListener("end", () => {
        source.close();
        deliver([[id, index, null, true]]);
      });
      source.onerror = () => source.close();
    },
  };
})();
)JS";
}

std::string_view http_bridge_worker_script() {
  return R"JS(// Answers {id, status, bytes} with the reply's body moved, not copied, or {id, error}.
onmessage = async ({ data: { id, token, name, body } }) => {
  try {
    const response = await fetch("ipc/" + encodeURIComponent(name), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Vorlik-Token": token },
      body,
    });
    const bytes = await response.arrayBuffer();
    postMessage({ id, status: response.status, bytes }, [bytes]);
  } catch (error) {
    postMessage({ id, error });
  }
};
)JS";
}

std::string with_bridge(std::string index_html) {
  const std::string tag = "<script src=\"." + std::string(kBridgePath) + "\"></script>";
  const auto at = index_html.find("<script");
  if (at == std::string::npos) return index_html;
  index_html.insert(at, tag);
  return index_html;
}

}  // namespace vorlik::testhost
