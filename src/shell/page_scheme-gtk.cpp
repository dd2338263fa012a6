#include <memory>
#include <string>

#include "shell/glib_ptr.hpp"
#include "shell/page_files.hpp"
#include "shell/page_scheme-gtk.hpp"
#include "shell/page_scheme.hpp"

namespace dovrel::shell {

namespace {

std::string decoded_path(const char* path) {
    if (path == nullptr)
        return "/";
    // A path with an escape that does not decode (or decodes to NUL) is looked up as sent,
    // which finds nothing and falls back to the page.
    const auto decoded = adopt(g_uri_unescape_string(path, nullptr));
    return decoded ? std::string(decoded.get()) : std::string(path);
}

void fail_not_found(WebKitURISchemeRequest* request) {
    const auto error = adopt(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
                                         webkit_uri_scheme_request_get_uri(request)));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const EmbeddedAssets*>(data);
    if (!is_own_page_url(webkit_uri_scheme_request_get_uri(request)))
        return fail_not_found(request);
    auto file = find_page_file(assets, decoded_path(webkit_uri_scheme_request_get_path(request)));
    if (!file)
        return fail_not_found(request);

    const std::string content_type(file->content_type);
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::move(file->bytes));
    const gsize size = bytes->size();
    const std::uint8_t* start = bytes->data();
    // The buffer goes to the response's stream, which frees it when the view has read it.
    const auto body = adopt(g_bytes_new_with_free_func(
        start, size,
        [](gpointer owned) {
            std::unique_ptr<std::vector<std::uint8_t>>(
                static_cast<std::vector<std::uint8_t>*>(owned));
        },
        bytes.release()));
    const auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
    const auto response =
        adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(kPageContentSecurityPolicy).c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const EmbeddedAssets& assets) {
    const std::string scheme(kPageScheme);
    // The callback only reads the table, which is constant data.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                           const_cast<EmbeddedAssets*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace dovrel::shell
