#pragma once

#include <QMetaObject>
#include <QObject>

#include <gst/gst.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lumo::rtc {

// Safe to call from any thread, any number of times.
void ensureGstInitialised();

namespace detail {
struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) {
            gst_object_unref(object);
        }
    }
};
struct GObjectUnref {
    void operator()(gpointer object) const
    {
        if (object) {
            g_object_unref(object);
        }
    }
};
struct CapsUnref {
    void operator()(GstCaps *caps) const
    {
        if (caps) {
            gst_caps_unref(caps);
        }
    }
};
struct StructureFree {
    void operator()(GstStructure *structure) const
    {
        if (structure) {
            gst_structure_free(structure);
        }
    }
};
struct PromiseUnref {
    void operator()(GstPromise *promise) const
    {
        if (promise) {
            gst_promise_unref(promise);
        }
    }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct ErrorFree {
    void operator()(GError *error) const
    {
        if (error) {
            g_error_free(error);
        }
    }
};
} // namespace detail

// Owning references; each holds one reference that the deleter gives back.
template <typename T>
using GstPtr = std::unique_ptr<T, detail::ObjectUnref>;
template <typename T>
using GObjectPtr = std::unique_ptr<T, detail::GObjectUnref>;
using CapsPtr = std::unique_ptr<GstCaps, detail::CapsUnref>;
using StructurePtr = std::unique_ptr<GstStructure, detail::StructureFree>;
using PromisePtr = std::unique_ptr<GstPromise, detail::PromiseUnref>;
using GCharPtr = std::unique_ptr<gchar, detail::GFree>;
using GErrorPtr = std::unique_ptr<GError, detail::ErrorFree>;

// Takes an extra reference (for pointers that a call only lends, like a signal argument).
template <typename T>
[[nodiscard]] GstPtr<T> refObject(T *object)
{
    return GstPtr<T>(object ? static_cast<T *>(gst_object_ref(object)) : nullptr);
}

// Carries work from GStreamer threads to a QObject on the GUI thread. Callbacks hold a shared
// reference; the owner detaches in its destructor, after which posts are dropped. Events already
// posted die with the target (Qt removes them), so nothing runs after the owner is gone.
// post() may be called from any thread and never blocks on the GUI thread.
class GuiPoster final {
public:
    explicit GuiPoster(QObject *target) : m_target(target) { }

    void post(std::function<void()> work)
    {
        const std::lock_guard lock(m_mutex);
        if (m_target) {
            QMetaObject::invokeMethod(m_target, std::move(work), Qt::QueuedConnection);
        }
    }
    // GUI thread, from the owner's destructor or close.
    void detach()
    {
        const std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject *m_target = nullptr;
};

using PosterRef = std::shared_ptr<GuiPoster>;

// g_signal_connect_data with a shared poster (or any shared state) as user data, released with the
// handler. Returns the handler id.
template <typename State, typename Callback>
gulong connectShared(gpointer instance, const char *signal, Callback callback, std::shared_ptr<State> state)
{
    auto *holder = new std::shared_ptr<State>(std::move(state));
    return g_signal_connect_data(
        instance, signal, G_CALLBACK(callback), holder,
        [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<State> *>(data); }, GConnectFlags(0));
}

template <typename State>
[[nodiscard]] State &sharedState(gpointer userData)
{
    return **static_cast<std::shared_ptr<State> *>(userData);
}

// Every element below `bin` (at any depth) that `factoryName` made.
std::vector<GstPtr<GstElement>> elementsMadeBy(GstElement *bin, const char *factoryName);
bool isMadeBy(GstElement *element, const char *factoryName);

} // namespace lumo::rtc
