/*
 * Answers one custom-scheme request once. resolve, reject and the destructor race for an atomic
 * flag, and only the winner responds, on the main thread, posting there from other threads.
 * Responses are no-store and grant CORS to the given origin, if any.
 */
#include "platform/command_reply.hpp"

#include "platform/main_thread.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

namespace zolvane::platform {

namespace {

// Wraps the body in a memory stream of known length. It sets the status and content type, with
// Content-Type also in the header list, then finishes the request.
void respond(WebKitURISchemeRequest* request, unsigned status, const std::string& body,
             const char* content_type, const std::string& allow_origin) {
    GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(),
                                                         static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (!allow_origin.empty())
        soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                    allow_origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

CommandReply::CommandReply(GObjectPtr<WebKitURISchemeRequest> request, std::string allow_origin)
    : m_request(std::move(request)), m_allow_origin(std::move(allow_origin)) {}

CommandReply::~CommandReply() {
    // Only the first of finish and the destructor responds. Here a request never answered gets
    // status 500 with a fixed text.
    if (!m_answered.exchange(true) && m_request) {
        // Moved into a shared pointer so the posted lambda keeps the request after this object is
        // gone.
        auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(m_request));
        auto origin = m_allow_origin;
        auto answer = [request, origin] {
            respond(request->get(), 500, "the command ended without an answer",
                    "text/plain; charset=utf-8", origin);
        };
        if (on_main_thread())
            answer();
        else
            post_to_main(answer);
    }
}

void CommandReply::resolve(std::string json) {
    finish(200, std::move(json), "application/json");
}

void CommandReply::reject(std::string text) {
    finish(400, std::move(text), "text/plain; charset=utf-8");
}

void CommandReply::finish(unsigned status, std::string body, const char* content_type) {
    // A second resolve or reject returns here without touching the request.
    if (m_answered.exchange(true))
        return;
    // Same hand-off as in the destructor: the lambda owns the request, the body and a copy of the
    // origin.
    auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(m_request));
    auto answer = [request, status, body = std::move(body), content_type,
                   origin = m_allow_origin] {
        respond(request->get(), status, body, content_type, origin);
    };
    // WebKit must be answered from the main thread.
    if (on_main_thread())
        answer();
    else
        post_to_main(std::move(answer));
}

void refuse_request(WebKitURISchemeRequest* request) {
    // Status 403 with an empty body and no origin grant.
    respond(request, 403, "", "text/plain", "");
}

} // namespace zolvane::platform
