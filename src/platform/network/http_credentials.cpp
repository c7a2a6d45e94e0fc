#include "platform/network/http_credentials.hpp"

#include <memory>
#include <mutex>

namespace zolvane::platform {

namespace {

std::mutex source_lock;
std::shared_ptr<const CredentialsSource> source_value;

} // namespace

void set_credentials_source(CredentialsSource source) {
    auto shared = source ? std::make_shared<const CredentialsSource>(std::move(source)) : nullptr;
    std::lock_guard guard(source_lock);
    source_value = std::move(shared);
}

std::optional<Credentials> credentials_for(const CredentialsRequest& request) {
    std::shared_ptr<const CredentialsSource> source;
    {
        std::lock_guard guard(source_lock);
        source = source_value;
    }
    // Called outside the lock: the source may block while the user is asked.
    if (!source)
        return std::nullopt;
    return (*source)(request);
}

} // namespace zolvane::platform
