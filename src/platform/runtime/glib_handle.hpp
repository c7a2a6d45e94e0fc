#pragma once
// Owning handles for GLib, GObject and GTK values, so every C handle has exactly one owner.

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace zolvane::platform {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
struct GErrorFree {
    void operator()(GError* error) const {
        if (error)
            g_error_free(error);
    }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GBytesUnref {
    void operator()(GBytes* bytes) const {
        if (bytes)
            g_bytes_unref(bytes);
    }
};
struct GStrvFree {
    void operator()(gchar** strv) const { g_strfreev(strv); }
};

// Holds one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference of its own (for "transfer none" values that must outlive the call).
template <class T>
GObjectPtr<T> retain(T* object) {
    if (object)
        g_object_ref(object);
    return GObjectPtr<T>(object);
}

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

// The message of a GError, or `fallback` when there is none.
inline std::string error_text(const GError* error, const char* fallback = "unknown error") {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

// Owns a signal connection and disconnects it when the owner goes, unless the instance is
// gone already (tracked with a weak pointer).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        if (m_instance)
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    ~SignalConnection() { reset(); }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            reset();
            if (other.m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
                m_instance = other.m_instance;
                m_id = other.m_id;
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
                other.m_instance = nullptr;
                other.m_id = 0;
            }
        }
        return *this;
    }
    void reset() {
        if (m_instance) {
            g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

} // namespace zolvane::platform
