#include "testhost/http_bridge.hpp"

namespace vorlik::testhost {

std::string_view http_bridge_script() {
  return R"JS((() => {
  const token = new URLSearchParams(window.location.search).get("token") || "";
  const deliver = (packets) => {
    const ipc = window.__VORLIK_IPC__;
    if (ipc && ipc.deliver) ipc.deliver(packets);
  };
  window.__VORLIK_IPC__ = {
    async invoke(name, args) {
      const response = await fetch("ipc/" + encodeURIComponent(name), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Vorlik-Token": token },
        body: JSON.stringify(args === undefined ? {} : args),
      });
      if (response.status !== 200) throw await response.text();
      const body = await response.json();
      if (Object.prototype.hasOwnProperty.call(body, "ok")) return body.ok;
      throw body.err;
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

std::string with_bridge(std::string index_html) {
  const std::string tag = "<script src=\"." + std::string(kBridgePath) + "\"></script>";
  const auto at = index_html.find("<script");
  if (at == std::string::npos) return index_html;
  index_html.insert(at, tag);
  return index_html;
}

}  // namespace vorlik::testhost
