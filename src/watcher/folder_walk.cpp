/*
 * Keeps the walk's steps in one deque, with each job's count of its steps. push counts a step
 * against its job and, when it has since, against recovering_. pop and drop_if take it off
 * recovering_ again, and finish takes it off its job, marking the job done when the count reaches
 * zero.
 */
#include "watcher/folder_walk.hpp"

#include <utility>

#include "watcher/watch_table.hpp"

namespace dovrel::watcher::detail {

void WalkQueue::push(WalkStep step) {
    if (step.job)
        ++step.job->steps;
    if (step.since)
        ++recovering_;
    if (step.top)
        steps_.push_back(std::move(step));
    else
        steps_.push_front(std::move(step));
}

std::optional<WalkStep> WalkQueue::pop() {
    if (steps_.empty())
        return std::nullopt;
    WalkStep step = std::move(steps_.front());
    steps_.pop_front();
    if (step.since)
        --recovering_;
    return step;
}

bool WalkQueue::finish(const WalkStep& step) {
    // A step with no job, or whose job still has steps, finishes nothing.
    if (!step.job || --step.job->steps != 0)
        return false;
    step.job->done = true;
    return true;
}

bool WalkQueue::fail(const std::shared_ptr<WalkJob>& job, WatchError error) {
    job->failed = std::move(error);
    // failed is set before the drop, so the job carries its error when it is done.
    return drop_if([&](const WalkStep& step) { return step.job == job; });
}

bool WalkQueue::fail_all(const WatchError& error) {
    for (const auto& step : steps_) {
        if (step.job && !step.job->failed)
            step.job->failed = error;
    }
    return drop_if([](const WalkStep&) { return true; });
}

void WalkQueue::rename(const std::string& old_top, const std::string& new_top) {
    for (auto& step : steps_) {
        if (!step.top && within(step.folder, old_top))
            step.folder = new_top + step.folder.substr(old_top.size());
    }
}

}  // namespace dovrel::watcher::detail
