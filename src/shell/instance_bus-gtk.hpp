#pragma once
// A second start on a data folder whose back end runs already shows the running window
// instead, over the session bus, where there is one.
//
//   InstanceName     the running program's side: the application `id` (instance_id.hpp)
//                    registered on the session bus as a GApplication, whose activation by
//                    another process calls `present` on the main loop. Without a session bus,
//                    or with the name taken, it is there in name only.
//   present_running_instance
//                    the second start's side: asks the program that owns `id` to present its
//                    window (org.freedesktop.Application.Activate) and tells whether it
//                    answered. A name not (yet) on the bus is asked again until `patience`
//                    has passed, as the running program takes its name only once its window
//                    is up; no call waits past that patience (at least a quarter second),
//                    so the second start ends soon after it. False at once without a session
//                    bus.
//
// Threading contract: main thread only (InstanceName's activations arrive on the default
// main context, which gtk_main runs).

#include <chrono>
#include <functional>
#include <string>

#include "shell/glib_ptr.hpp"

namespace dovrel::shell {

class InstanceName {
  public:
    InstanceName(const std::string& id, std::function<void()> present);
    InstanceName(const InstanceName&) = delete;
    InstanceName& operator=(const InstanceName&) = delete;
    ~InstanceName();

  private:
    std::function<void()> present_;
    GlibPtr<GApplication> application_;
    gulong activated_ = 0;
};

[[nodiscard]] bool present_running_instance(const std::string& id,
                                            std::chrono::milliseconds patience);

}  // namespace dovrel::shell
