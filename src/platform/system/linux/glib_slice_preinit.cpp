// Linked into each executable, never into a library: an executable's pre-initialisers run before
// any library's own, so before GLib sets its slice allocator up.
#include <glib.h>

namespace {

void useMallocForSlices(int, char **, char **)
{
    // GLib's slice allocator (before 2.76) keeps what streaming threads freed in magazines that it
    // trims only on later slice traffic: an idle viewer kept ~4 MB per closed tab in use. Plain
    // malloc lets those blocks go with the rest of the heap, as newer GLib always does. A G_SLICE
    // the user set still wins. (The environment itself can't be changed this early: the C
    // library resets it when it starts.)
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_slice_set_config(G_SLICE_CONFIG_ALWAYS_MALLOC, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

[[gnu::used, gnu::section(".preinit_array")]] void (*gUseMallocForSlices)(int, char **, char **) = &useMallocForSlices;

} // namespace
