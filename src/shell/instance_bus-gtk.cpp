#include "shell/instance_bus-gtk.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "shell/instance_id.hpp"

namespace dovrel::shell {
namespace {

constexpr char kApplicationInterface[] = "org.freedesktop.Application";
// A program that does not run its main loop at the moment (still starting, or ending) answers
// only later or never, so no call waits past the patience left; a call that times out stays
// queued and still reaches a program that is starting.
constexpr auto kShortestCall = std::chrono::milliseconds(250);
constexpr auto kAskAgainAfter = std::chrono::milliseconds(100);

void on_activate(GApplication*, gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
}

bool not_on_the_bus(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

InstanceName::InstanceName(const std::string& id, std::function<void()> present)
    : present_(std::move(present)) {
    if (!g_application_id_is_valid(id.c_str()))
        return;
    application_ = adopt(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    activated_ =
        g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), &present_);
    GError* raw = nullptr;
    // Without a bus the application stays local, which is all a program alone needs.
    (void)g_application_register(application_.get(), nullptr, &raw);
    const GlibPtr<GError> ignored(raw);
}

InstanceName::~InstanceName() {
    if (application_ && activated_ != 0)
        g_signal_handler_disconnect(application_.get(), activated_);
}

bool present_running_instance(const std::string& id, std::chrono::milliseconds patience) {
    if (!g_application_id_is_valid(id.c_str()))
        return false;
    GError* raw = nullptr;
    const auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    const GlibPtr<GError> no_bus(raw);
    if (!bus)
        return false;
    const std::string path = instance_object_path(id);
    const auto give_up = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        const auto call_time = std::max(left, kShortestCall);
        GError* call_raw = nullptr;
        const auto reply = adopt(g_dbus_connection_call_sync(
            bus.get(), id.c_str(), path.c_str(), kApplicationInterface, "Activate",
            g_variant_new("(a{sv})", nullptr), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
            static_cast<int>(call_time.count()), nullptr, &call_raw));
        const GlibPtr<GError> failed(call_raw);
        if (reply)
            return true;
        if (!not_on_the_bus(failed.get()) || std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(kAskAgainAfter);
    }
}

}  // namespace dovrel::shell
