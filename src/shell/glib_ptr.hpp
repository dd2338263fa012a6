#pragma once
// GlibPtr<T>: the one owner of a reference to a GLib-family object (GObject, JavaScriptCore
// and WebKit values, GLib's boxed types and plain GLib memory), released with the function
// that type is released with, as g_autoptr does in C. Every reference the shell keeps or
// receives with (transfer full) is held in one; none is released by hand.
//
//   adopt(p)       takes over a reference the caller already owns (a _new, _get_property
//                  or other (transfer full) result); null stays null
//   add_ref(p)     takes a new reference of its own to an object it was lent
//                  ((transfer none)), for the object types that count references
//   take_text(p)   a GLib-allocated text as a std::string, freed at once ("" for null)
//
// A type without a releaser below does not compile, so no object is released the wrong way.
// Plain values; the objects themselves keep their own threading rules (GTK and WebKit: main
// thread only).

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <type_traits>

namespace dovrel::shell {

template <class T>
struct GlibRelease;  // defined for each type below

namespace glib_detail {
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};
}  // namespace glib_detail

// Reference-counted GObjects.
template <>
struct GlibRelease<GObject> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<GApplication> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<GDBusConnection> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<GdkPixbuf> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<GInputStream> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<GtkDialog> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<GtkFileChooserNative> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<JSCContext> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<JSCValue> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<WebKitSettings> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<WebKitURISchemeResponse> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<WebKitUserContentManager> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<WebKitWebContext> : glib_detail::ObjectUnref {};
template <>
struct GlibRelease<WebKitWebsiteDataManager> : glib_detail::ObjectUnref {};

// Boxed and plain GLib types.
template <>
struct GlibRelease<char> : glib_detail::Free {};
template <>
struct GlibRelease<GError> {
    void operator()(GError* error) const { g_error_free(error); }
};
template <>
struct GlibRelease<GBytes> {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
#if WEBKIT_CHECK_VERSION(2, 42, 0)
template <>
struct GlibRelease<WebKitFeatureList> {
    void operator()(WebKitFeatureList* list) const { webkit_feature_list_unref(list); }
};
#endif
template <>
struct GlibRelease<GVariant> {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
template <>
struct GlibRelease<GList> {  // the list's cells; the elements stay
    void operator()(GList* list) const { g_list_free(list); }
};
template <>
struct GlibRelease<GPtrArray> {
    void operator()(GPtrArray* array) const { g_ptr_array_unref(array); }
};
template <>
struct GlibRelease<WebKitMemoryPressureSettings> {
    void operator()(WebKitMemoryPressureSettings* settings) const {
        webkit_memory_pressure_settings_free(settings);
    }
};
template <>
struct GlibRelease<WebKitScriptMessageReply> {
    void operator()(WebKitScriptMessageReply* reply) const {
        webkit_script_message_reply_unref(reply);
    }
};
template <>
struct GlibRelease<WebKitUserScript> {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

template <class T>
using GlibPtr = std::unique_ptr<T, GlibRelease<T>>;

template <class T>
[[nodiscard]] GlibPtr<T> adopt(T* owned) {
    return GlibPtr<T>(owned);
}

template <class T>
[[nodiscard]] GlibPtr<T> add_ref(T* lent) {
    if constexpr (std::is_same_v<T, WebKitScriptMessageReply>)
        return GlibPtr<T>(lent ? webkit_script_message_reply_ref(lent) : nullptr);
    else {
        static_assert(std::is_base_of_v<glib_detail::ObjectUnref, GlibRelease<T>>,
                      "add_ref takes references to counted objects only");
        return GlibPtr<T>(lent ? static_cast<T*>(g_object_ref(lent)) : nullptr);
    }
}

[[nodiscard]] inline std::string take_text(char* owned) {
    const GlibPtr<char> text(owned);
    return text ? std::string(text.get()) : std::string();
}

}  // namespace dovrel::shell
