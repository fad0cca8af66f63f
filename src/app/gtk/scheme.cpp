/*
 * Answers page requests on the app scheme from the asset lookup, inside the process. Registration
 * ties the handler to a web context and marks the scheme secure and CORS-enabled; each request is
 * then turned into a status, headers and an in-memory body stream.
 */
#include "app/gtk/scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "app/app_context.hpp"
#include "app/gtk/startup_probe.hpp"

namespace zentik::app::gtk {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetLookup*>(data);
    AssetResponse answer = answer_asset_request(webkit_uri_scheme_request_get_uri(request), *assets);
    probe_mark(request_path(webkit_uri_scheme_request_get_uri(request)), "served");

    // Taken before the move below, after which the string's size can no longer be relied on.
    const gsize size = answer.body.size();
    auto* body = new std::string(std::move(answer.body));
    // The bytes wrap the string's own buffer without copying it. WebKit may still be reading after
    // this handler returns, so the string is deleted only when the last reference to the bytes
    // goes.
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    // Works together with the CORS registration below: the scheme takes part in cross-origin
    // checks, and this header names the origin allowed to read the answer.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allow_origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These release only the handler's own references; the request keeps what it still needs.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AssetLookup* assets) {
    const std::string scheme(kAppScheme);
    // The cast only fits the C signature, as the handler turns the pointer back into a const one.
    // No destroy function is given, because the context does not own the lookup.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<AssetLookup*>(assets),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure context gives the pages crypto.randomUUID and friends.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zentik::app::gtk
