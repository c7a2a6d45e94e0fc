#pragma once
// The answer to one page command: given once, from any thread, delivered on the main thread.

#include "platform/glib_handle.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

namespace zolvane::platform {

class CommandReply {
public:
    CommandReply(GObjectPtr<WebKitURISchemeRequest> request, std::string allow_origin);
    // A reply never given is answered with a rejection, so that no page waits for ever.
    ~CommandReply();
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;

    // `json` is the result as JSON text. Later answers are ignored.
    void resolve(std::string json);
    // `text` is the rejection's text, unchanged.
    void reject(std::string text);

    bool answered() const { return m_answered.load(); }

private:
    void finish(unsigned status, std::string body, const char* content_type);

    std::atomic<bool> m_answered{false};
    GObjectPtr<WebKitURISchemeRequest> m_request;
    std::string m_allow_origin;
};

using CommandReplyPtr = std::shared_ptr<CommandReply>;

// A refusal that gives the caller nothing: no CORS grant, so the page sees a failed fetch.
void refuse_request(WebKitURISchemeRequest* request);

} // namespace zolvane::platform
