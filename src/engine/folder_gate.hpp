#pragma once
// FolderGate: the watched folders whose watched work is paused, so that a pause, once it has
// answered, stops every action on a file of that folder that a change noticed before it would
// still start.
//
// Whoever acts on a watched change enters the gate for the file's folder right before each
// file's actions and leaves it once they are done (Pass); pause() marks the folder and waits
// for every pass of it to be given back, so that after it returns no action of the folder is
// running and none starts until resume(). A manual run does not go through the gate: a run
// the user starts still runs in a paused folder.
//
// Folders are compared as the texts stored for them (one spelling per folder).
//
// Threading contract: every member may be called from any thread at once; pause() blocks
// the calling thread until the passes of its folder are given back (never call it while
// holding a pass). A Pass is used by one thread and must not outlive its gate.

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace dovrel::engine {

class FolderGate {
  public:
    // Held while one file's actions are carried out; gives its place back when destroyed.
    class Pass {
      public:
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass();

      private:
        friend class FolderGate;
        Pass(FolderGate& gate, std::string folder) : gate_(&gate), folder_(std::move(folder)) {}
        void release();

        FolderGate* gate_ = nullptr;  // not owned; none once moved from
        std::string folder_;
    };

    FolderGate() = default;
    FolderGate(const FolderGate&) = delete;
    FolderGate& operator=(const FolderGate&) = delete;

    // A pass for `folder`, or none while it is paused.
    [[nodiscard]] std::optional<Pass> enter(const std::string& folder);

    // True while `folder` is paused.
    [[nodiscard]] bool paused(const std::string& folder) const;

    // Marks `folder` paused and returns once no pass of it is held.
    void pause(const std::string& folder);

    // Lets actions on `folder` start again.
    void resume(const std::string& folder);

  private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::set<std::string, std::less<>> paused_;     // guarded by mutex_
    std::map<std::string, int, std::less<>> held_;  // guarded by mutex_
};

}  // namespace dovrel::engine
