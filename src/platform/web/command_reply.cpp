/*
 * Wraps a WebKit script message reply so that one answer, given from any thread, reaches the page
 * on the main thread as a JSON envelope. resolve and reject build the envelope and go through
 * finish, where an atomic flag lets only the first answer through. The destructor rejects a reply
 * that was never answered. refuse_message answers a message directly, without a CommandReply.
 */
#include "platform/web/command_reply.hpp"

#include "platform/runtime/main_thread.hpp"

#include <nlohmann/json.hpp>

namespace zolvane::platform {

namespace {

// The page's bridge reads one JSON envelope: {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string resolved(const std::string& json) {
    // Empty text is sent as null: resolve("") gives {"ok":true,"value":null}. Other text goes in
    // unchecked, so it must already be valid JSON.
    return R"({"ok":true,"value":)" + (json.empty() ? std::string("null") : json) + "}";
}

std::string rejected(const std::string& text) {
    // The replace handler turns invalid UTF-8 into U+FFFD rather than throwing; "bad" gives
    // {"ok":false,"error":"bad"}.
    return R"({"ok":false,"error":)" +
           nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "}";
}

void respond(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
    // The envelope crosses to the page as a JS string built from its bytes; the page's bridge then
    // parses it.
    auto value = adopt(jsc_value_new_string_from_bytes(
        context, GBytesPtr(g_bytes_new(envelope.data(), envelope.size())).get()));
    webkit_script_message_reply_return_value(reply, value.get());
}

} // namespace

CommandReply::CommandReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : m_reply(webkit_script_message_reply_ref(reply)), m_context(retain(context)) {}

CommandReply::~CommandReply() {
    // exchange tests and sets the flag in one step, so a late finish on another thread and this
    // destructor cannot both answer.
    if (!m_answered.exchange(true) && m_reply) {
        // The handles move into shared pointers so that the lambda stays copyable while it owns
        // them until it runs.
        auto reply = std::make_shared<ScriptReplyPtr>(std::move(m_reply));
        auto context = std::make_shared<GObjectPtr<JSCContext>>(std::move(m_context));
        auto answer = [reply, context] {
            respond(reply->get(), context->get(), rejected("the command ended without an answer"));
        };
        if (on_main_thread())
            answer();
        else
            post_to_main(answer);
    }
}

void CommandReply::resolve(std::string json) {
    finish(resolved(json));
}

void CommandReply::reject(std::string text) {
    finish(rejected(text));
}

void CommandReply::finish(std::string envelope) {
    if (m_answered.exchange(true))
        return;
    // Runs at most once, so this move never sees an already emptied m_reply.
    auto reply = std::make_shared<ScriptReplyPtr>(std::move(m_reply));
    auto context = std::make_shared<GObjectPtr<JSCContext>>(std::move(m_context));
    auto answer = [reply, context, envelope = std::move(envelope)] {
        respond(reply->get(), context->get(), envelope);
    };
    // WebKit must be answered from the main thread.
    if (on_main_thread())
        answer();
    else
        post_to_main(std::move(answer));
}

void refuse_message(WebKitScriptMessageReply* reply, JSCContext* context) {
    respond(reply, context, rejected("the call was refused"));
}

} // namespace zolvane::platform
