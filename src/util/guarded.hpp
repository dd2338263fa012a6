#pragma once
// Guarded<T>: a value that is reached only while its mutex is held.
//
// lock() waits for the mutex and gives a handle through which the value is used; the mutex
// is released when the handle goes. Hold a handle only around the work that needs the value,
// never while waiting for another lock. Any thread; not re-entrant (locking twice on one
// thread deadlocks).

#include <mutex>
#include <utility>

namespace dovrel::util {

template <class T>
class Guarded {
  public:
    class Handle {
      public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        friend class Guarded;
        Handle(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    [[nodiscard]] Handle lock() { return Handle(mutex_, value_); }

  private:
    std::mutex mutex_;
    T value_;
};

}  // namespace dovrel::util
