/*
 * Starts GStreamer once per process and finds elements by the factory that made them, which
 * reaches those that webrtcbin builds inside itself.
 */
#include "remote/session/rtc/gst_handles.h"

#include "platform/system/heap_arenas.h"

#include <mutex>

namespace lumo::rtc {

void ensureGstInitialised()
{
    static std::once_flag once;
    // A caller arriving during the first run waits here until it ends, so none returns before
    // GStreamer is ready.
    std::call_once(once, [] {
        platform::limitHeapArenas(); // before GStreamer starts its threads
        gst_init(nullptr, nullptr);
    });
}

std::vector<GstPtr<GstElement>> elementsMadeBy(GstElement *bin, const char *factoryName)
{
    std::vector<GstPtr<GstElement>> found;
    GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0) {
            // The iterator's reference goes with the reset below; this extra one keeps the element
            // alive for the caller.
            found.push_back(refObject(element));
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return found;
}

bool isMadeBy(GstElement *element, const char *factoryName)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    // An element without a factory matches no name.
    return factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), factoryName) == 0;
}

} // namespace lumo::rtc
