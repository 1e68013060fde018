/*
 * Answers requests for the app's own scheme from the embedded assets. WebKit calls serve for each
 * request; it checks the address, looks the path up, inflates the asset and hands the text to
 * finish, which builds the response. Error replies also go through finish, so they carry the same
 * security headers as a page.
 */
#include "shell/app_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/assets.hpp"
#include "shell/navigation.hpp"

namespace vorlik::shell {

namespace {

// The bytes are copied out of body and the response holds its own reference to the stream, so the
// references taken here are dropped at the end, once the request has the response.
void finish(WebKitURISchemeRequest* request, int status, std::string body, std::string_view mime) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // WebKit wants the bare type; the charset goes into the header.
  const std::string type(mime.substr(0, mime.find(';')));
  // From "text/html; charset=utf-8" this is "text/html"; a type with no semicolon passes whole.
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(content_security_policy()).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, which is why they are not released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The whole address is checked first because the path looked up below says nothing about the
  // host.
  if (uri == nullptr || !is_app_page(uri)) {
    return finish(request, 404, "Not found", "text/plain; charset=utf-8");
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = find_asset(path != nullptr ? path : "/");
  if (asset == nullptr) return finish(request, 404, "Not found", "text/plain; charset=utf-8");
  auto body = inflate_asset(*asset);
  if (!body) return finish(request, 500, body.error().message, "text/plain; charset=utf-8");
  finish(request, 200, std::move(*body), asset->mime);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), serve, nullptr,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
}

}  // namespace vorlik::shell
