/*
 * Supplies user names and passwords both to the content view's "authenticate" signal and, as their
 * credentials source, to our own requests, with one lookup order: this run's answers, then the
 * secret service, then a dialog. Both paths look up on a worker and show the dialog only on the
 * main thread. Requests for the same place share one open dialog, and every one of them gets its
 * answer. A place is a string built from kind, host, port and realm; it keys this run's memory and
 * the waiting list, and the same fields form the secret service key.
 */
#include "lib/server/server_passwords.hpp"

#include "lib/app/native_text.hpp"
#include "platform/desktop/secret_store.hpp"
#include "platform/network/http_credentials.hpp"
#include "platform/runtime/glib_handle.hpp"
#include "platform/runtime/main_thread.hpp"
#include "platform/runtime/task_pool.hpp"
#include "platform/window/credentials_dialog.hpp"

#include <fmt/format.h>

#include <future>
#include <map>
#include <mutex>
#include <vector>

namespace zolvane {

namespace {

using platform::AuthTarget;
using platform::Credentials;
using platform::CredentialsAnswer;
using platform::CredentialsRequest;

// The kind keeps proxy and server passwords apart, so one host, port and realm can hold two
// separate entries.
platform::SecretKey secret_key(const CredentialsRequest& request) {
    return {request.target == AuthTarget::proxy ? "proxy" : "server", request.host, request.port,
            request.realm};
}

// Example: a server request for host "h", port 443 and realm "R" gives "server h:443 R"; with an
// empty realm the string ends in a space.
std::string place_of(const CredentialsRequest& request) {
    const auto key = secret_key(request);
    return fmt::format("{} {}:{} {}", key.kind, key.host, key.port, key.realm);
}

// What the user gave in this run, by place. Any thread.
class GivenPasswords {
public:
    // Returns a copy, so the caller still holds the credentials after the lock is released.
    std::optional<Credentials> find(const std::string& place) {
        std::lock_guard guard(m_lock);
        const auto found = m_given.find(place);
        if (found == m_given.end())
            return std::nullopt;
        return found->second;
    }
    // Also records the user name, which survives forget so that the dialog can offer it again
    // after a refusal.
    void keep(const std::string& place, const Credentials& credentials) {
        std::lock_guard guard(m_lock);
        m_given[place] = credentials;
        m_last_user[place] = credentials.user;
    }
    // Leaves m_last_user as it is, so after a refused password the dialog still shows the user
    // name that was tried.
    void forget(const std::string& place) {
        std::lock_guard guard(m_lock);
        m_given.erase(place);
    }
    // Unlike forget, also drops the remembered user names.
    void forget_all() {
        std::lock_guard guard(m_lock);
        m_given.clear();
        m_last_user.clear();
    }
    std::string last_user(const std::string& place) {
        std::lock_guard guard(m_lock);
        const auto found = m_last_user.find(place);
        return found == m_last_user.end() ? std::string() : found->second;
    }

private:
    // Guards both maps; every member takes it, which is why any thread may call them.
    std::mutex m_lock;
    std::map<std::string, Credentials> m_given;
    std::map<std::string, std::string> m_last_user;
};

// A function-local static: it is built on first use and shared by the view path and the request
// path.
GivenPasswords& given() {
    static GivenPasswords passwords;
    return passwords;
}

// On a worker: what is known for the place without asking. A refused password is forgotten
// here and in the secret service, so that it is not given again.
std::optional<Credentials> known_credentials(const CredentialsRequest& request) {
    const std::string place = place_of(request);
    // A retry means the last password for this place was refused. It is dropped from both stores
    // and nothing is reported as known, so the caller goes on to ask the user.
    if (request.refused_before) {
        given().forget(place);
        platform::forget_secret(secret_key(request));
        return std::nullopt;
    }
    // This run's answer comes before the secret service, so a password the user just typed wins
    // over a different one that is stored.
    if (auto credentials = given().find(place))
        return credentials;
    // A password found in the secret service is copied into this run's memory, so later lookups
    // for the place do not ask the service again.
    if (auto kept = platform::find_secret(secret_key(request))) {
        given().keep(place, *kept);
        return kept;
    }
    return std::nullopt;
}

// On a worker, after the user chose "Remember".
void remember(const CredentialsRequest& request, const Credentials& credentials) {
    // The label leaves out the realm. A proxy at "p:8080" gives "Zolvane: proxy p:8080" and a
    // server gives "Zolvane: h:443". The store's result is discarded; ask_user has already kept
    // the answer for this run.
    const auto key = secret_key(request);
    const std::string label =
        fmt::format("Zolvane: {}{}:{}", key.kind == "proxy" ? "proxy " : "", key.host, key.port);
    (void)platform::store_secret(key, credentials, label);
}

platform::CredentialsDialogTexts dialog_texts(const CredentialsRequest& request) {
    // The host field includes the port, e.g. "h:443", so every message names both.
    const TextFields fields{{"host", fmt::format("{}:{}", request.host, request.port)},
                            {"realm", request.realm}};
    const bool proxy = request.target == AuthTarget::proxy;
    std::string_view text;
    // There are four messages, for proxy or server, each with or without a realm; an empty realm
    // leaves out the quoted part.
    if (request.realm.empty())
        text = proxy ? "The proxy %(host)s asks for a user name and password."
                     : "%(host)s asks for a user name and password.";
    else
        text = proxy ? "The proxy %(host)s asks for a user name and password for “%(realm)s”."
                     : "%(host)s asks for a user name and password for “%(realm)s”.";
    platform::CredentialsDialogTexts texts;
    texts.title = native_text("User name and password");
    texts.text = native_text(text, fields);
    // Only a retry sets the wrong-password line; otherwise texts.wrong keeps its default.
    if (request.refused_before)
        texts.wrong = native_text("The user name or password was wrong. Try again.");
    texts.user = native_text("User name");
    texts.password = native_text("Password");
    texts.remember = native_text("Remember");
    texts.cancel = native_text("Cancel");
    texts.ok = native_text("OK");
    return texts;
}

using AnswerCallback = std::function<void(std::optional<CredentialsAnswer>)>;

// Waiters per place: one dialog for a place at a time, its answer goes to all of them.
std::map<std::string, std::vector<AnswerCallback>>& open_questions() {
    // Used only by ask_user and by its dialog callback, and not locked.
    static std::map<std::string, std::vector<AnswerCallback>> questions;
    return questions;
}

// Main thread. The answer is kept for this run, and in the secret service when asked to.
void ask_user(const CredentialsRequest& request, AnswerCallback on_answer) {
    const std::string place = place_of(request);
    // operator[] creates an empty waiting list for a place that has none yet.
    auto& waiting = open_questions()[place];
    waiting.push_back(std::move(on_answer));
    // A dialog for this place is already open, so this waiter will get that dialog's answer
    // instead of opening a second one.
    if (waiting.size() > 1)
        return;
    platform::ask_for_credentials(dialog_texts(request), given().last_user(place),
                                  [request, place](std::optional<CredentialsAnswer> answer) {
                                      if (answer) {
                                          // An answer is kept for the run even without "Remember";
                                          // a cancelled dialog (no answer) keeps nothing.
                                          given().keep(place, answer->credentials);
                                          if (answer->remember) {
                                              // Storing in the secret service may block, so it
                                              // runs on a blocking worker instead of inside the
                                              // dialog callback.
                                              platform::async_runtime().spawn_blocking(
                                                  [request, credentials = answer->credentials] {
                                                      remember(request, credentials);
                                                  });
                                          }
                                      }
                                      // The waiters are moved out and the place is erased before
                                      // any is called. A waiter that asks again for the same place
                                      // then opens a fresh dialog instead of joining a finished
                                      // list. All waiters get the same answer, including none on
                                      // cancel.
                                      auto waiters = std::move(open_questions()[place]);
                                      open_questions().erase(place);
                                      for (auto& waiter : waiters)
                                          waiter(answer);
                                  });
}

// The credentials source of our own requests: runs on their workers.
std::optional<Credentials> credentials_source(const CredentialsRequest& request) {
    if (auto known = known_credentials(request))
        return known;
    // The main thread cannot wait for its own dialog.
    if (!request.may_ask || platform::on_main_thread())
        return std::nullopt;
    // The promise is shared because both the posted task and the answer callback hold it. The
    // future stays with this worker.
    auto promise = std::make_shared<std::promise<std::optional<Credentials>>>();
    auto answer = promise->get_future();
    // ask_user and its dialog must run on the main thread.
    platform::post_to_main([request, promise] {
        ask_user(request, [promise](std::optional<CredentialsAnswer> answer) {
            promise->set_value(answer ? std::optional(answer->credentials) : std::nullopt);
        });
    });
    try {
        // Blocks this worker until the dialog is answered; a cancel yields no credentials.
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt; // the main loop ended first
    }
}

// These are the schemes answered with a user name and password. For any other scheme
// on_authenticate returns FALSE and leaves the request to WebKit.
bool asks_for_password(WebKitAuthenticationScheme scheme) {
    switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_DEFAULT:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_BASIC:
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
    case WEBKIT_AUTHENTICATION_SCHEME_HTML_FORM:
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
        return true;
    default:
        return false;
    }
}

// Default, Basic and HTML form all fall through to "Basic".
const char* scheme_name(WebKitAuthenticationScheme scheme) {
    switch (scheme) {
    case WEBKIT_AUTHENTICATION_SCHEME_HTTP_DIGEST:
        return "Digest";
    case WEBKIT_AUTHENTICATION_SCHEME_NTLM:
        return "NTLM";
    case WEBKIT_AUTHENTICATION_SCHEME_NEGOTIATE:
        return "Negotiate";
    default:
        return "Basic";
    }
}

void answer_view(WebKitAuthenticationRequest* request, const std::optional<Credentials>& given) {
    if (!given) {
        // Going on without credentials (not cancelling, which would only stop the load) lets
        // the 401 or 407 answer arrive, which the unreachable page takes over for the saved
        // server ("asks for a password").
        webkit_authentication_request_authenticate(request, nullptr);
        return;
    }
    // WebKit keeps the credential for the session; the credential object is freed right after the
    // request has been answered.
    WebKitCredential* credential = webkit_credential_new(
        given->user.c_str(), given->password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
}

// Returning TRUE tells WebKit that this handler will answer the request later; FALSE leaves it to
// the default handling.
gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    const WebKitAuthenticationScheme scheme = webkit_authentication_request_get_scheme(request);
    if (!asks_for_password(scheme))
        return FALSE;
    CredentialsRequest question;
    question.target = webkit_authentication_request_is_for_proxy(request) ? AuthTarget::proxy
                                                                          : AuthTarget::server;
    const char* host = webkit_authentication_request_get_host(request);
    const char* realm = webkit_authentication_request_get_realm(request);
    // A null host or realm becomes an empty string, which also shapes the place key and the dialog
    // text.
    question.host = host ? host : "";
    question.port = webkit_authentication_request_get_port(request);
    question.realm = realm ? realm : "";
    question.scheme = scheme_name(scheme);
    // A retry marks the earlier credentials as refused, and known_credentials forgets them before
    // anything else.
    question.refused_before = webkit_authentication_request_is_retry(request) != FALSE;
    // Answered later: the secret service is asked on a worker, the user on this thread.
    auto held = std::make_shared<platform::GObjectPtr<WebKitAuthenticationRequest>>(
        platform::retain(request));
    // held keeps a reference to the WebKit request across the worker and back to the main thread.
    // The lambda is mutable so that held can be moved on.
    platform::async_runtime().spawn_blocking([question, held = std::move(held)]() mutable {
        // The secret service lookup may block, which is why it runs on this worker.
        auto known = known_credentials(question);
        // Moved on, so that the last reference goes on the main thread.
        platform::post_to_main([question, held = std::move(held), known = std::move(known)] {
            if (known)
                return answer_view(held->get(), known);
            // Nothing is known, so the dialog decides: its answer, or a cancel, goes straight to
            // the view.
            ask_user(question, [held](std::optional<CredentialsAnswer> answer) {
                answer_view(held->get(),
                            answer ? std::optional(answer->credentials) : std::nullopt);
            });
        });
    });
    return TRUE;
}

} // namespace

void answer_password_questions(App&) {
    // From now on, 401 and 407 answers to our own requests are handled by credentials_source.
    platform::set_credentials_source(credentials_source);
}

void answer_view_password_questions(App&, WebKitWebView* view) {
    // Connected without user data; on_authenticate uses only this file's shared state.
    g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
}

void forget_given_passwords() {
    // Clears this run's passwords and user names; the secret service keeps its entries.
    given().forget_all();
}

} // namespace zolvane
