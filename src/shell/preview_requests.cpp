/*
 * Answers preview requests in two hops: a worker produces the response and adapts redirects for
 * the view, then the main thread hands the result to WebKit. The request carries its own reference
 * through both hops, and without an application state the answer is a 503.
 */
#include "shell/preview_requests.hpp"

#include <webkit2/webkit2.h>

#include <utility>

#include "commands/task.hpp"
#include "core/markup.hpp"
#include "shell/main_thread.hpp"

namespace vorlik::shell {

namespace {

void finish(WebKitURISchemeRequest* request, const services::PreviewResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
  // WebKit wants the bare type; the full value goes into the header.
  const std::string type(response.header("Content-Type"));
  // "text/html; charset=utf-8" becomes "text/html"; without a semicolon find returns npos and
  // substr keeps the whole value.
  webkit_uri_scheme_response_set_content_type(answer, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The answer takes ownership of the headers here, so they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

services::PreviewResponse response_for_view(services::PreviewResponse response) {
  // Integer division selects 300 to 399; other responses pass through untouched.
  if (response.status / 100 != 3) return response;
  // The address goes into attributes and into text, where a raw quote would end the attribute
  // early.
  const std::string location = markup_escape(response.header("Location"));
  response.body = "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url=" + location +
                  "\"><a href=\"" + location + "\">" + location + "</a>";
  // The body is now HTML whatever the handler declared, so its Content-Type is replaced in place;
  // the other headers stay.
  for (auto& [name, value] : response.headers) {
    if (name == "Content-Type") value = "text/html; charset=utf-8";
  }
  return response;
}

void answer_preview_request(WebKitURISchemeRequest* request,
                            std::shared_ptr<const settings::AppState> state) {
  // The work outlives this call, so the request is held until the main-thread callback has
  // finished it and releases this reference.
  g_object_ref(request);
  // Read before the hop and copied into the task, so the worker only passes the request pointer
  // along.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  commands::spawn_task(
      [request, uri = std::string(uri != nullptr ? uri : ""), state = std::move(state)] {
        auto response = response_for_view(
            state ? services::handle_preview_request(uri, *state)
                  : services::preview_error_response({503, "The application is still starting"}));
        post_to_main([request, response = std::move(response)] {
          finish(request, response);
          g_object_unref(request);
        });
      });
}

}  // namespace vorlik::shell
