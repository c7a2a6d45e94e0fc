// Which load errors of the web engine are failures of the address, and of what kind.
#include "platform/runtime/glib_handle.hpp"
#include "platform/web/load_watch.hpp"

#include <gtest/gtest.h>

namespace zolvane {
namespace {

TEST(LoadErrors, CancellationsAreNoFailures) {
    const struct {
        GQuark domain;
        int code;
        bool cancellation;
    } cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true},
        {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, true},
        {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER, true},
        // The network layer's cancellation is judged with the view (see load_watch.cpp).
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, false},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, false},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false},
    };
    // is_cancellation is true only for the four WebKit codes listed. Connection, transport and TLS
    // errors all count as failures.
    for (const auto& test : cases) {
        // GErrorPtr frees each error at the end of its loop pass. The message "x" plays no part in
        // the check.
        platform::GErrorPtr error(g_error_new_literal(test.domain, test.code, "x"));
        // The domain name and code are printed, so a failing row can be told apart.
        EXPECT_EQ(platform::is_cancellation(error.get()), test.cancellation)
            << g_quark_to_string(test.domain) << " " << test.code;
    }
}

// failure_kind_of sorts errors by domain and code. Host-not-found from GIO and not-found from the
// resolver both become unresolved. GIO cancellation and WebKit transport errors fall through to
// other.
TEST(LoadErrors, KindsOfFailure) {
    const struct {
        GQuark domain;
        int code;
        FailureKind kind;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, FailureKind::refused},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, FailureKind::timed_out},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, FailureKind::unresolved},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, FailureKind::unresolved},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, FailureKind::tls},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, FailureKind::other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, FailureKind::other},
    };
    for (const auto& test : cases) {
        platform::GErrorPtr error(g_error_new_literal(test.domain, test.code, "x"));
        EXPECT_EQ(platform::failure_kind_of(error.get()), test.kind)
            << g_quark_to_string(test.domain) << " " << test.code;
    }
}

} // namespace
} // namespace zolvane
