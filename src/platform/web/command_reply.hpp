#pragma once
// The answer to one page command: given once, from any thread, delivered on the main thread.

#include "platform/runtime/glib_handle.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

namespace zolvane::platform {

// Owns one reference to a script message's reply.
struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const {
        if (reply)
            webkit_script_message_reply_unref(reply);
    }
};
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>;

class CommandReply {
public:
    // `reply` answers the page's message; `context` is the message's script context.
    CommandReply(WebKitScriptMessageReply* reply, JSCContext* context);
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
    void finish(std::string envelope);

    std::atomic<bool> m_answered{false};
    ScriptReplyPtr m_reply;
    GObjectPtr<JSCContext> m_context;
};

using CommandReplyPtr = std::shared_ptr<CommandReply>;

// A refusal that runs nothing and tells the caller nothing more.
void refuse_message(WebKitScriptMessageReply* reply, JSCContext* context);

} // namespace zolvane::platform
