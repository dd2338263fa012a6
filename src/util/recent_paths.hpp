#pragma once
// RecentPaths: paths remembered with the moment they were last seen, until that moment is
// older than what anyone can still ask about. Each path keeps only its latest moment; the
// moments are forgotten oldest first, so forgetting costs only what it forgets, and the
// memory is given back once nothing is left.
//
//   remember(path, at)   `path` was seen at `at`; moments come in the order they happen
//   latest(path)         the last moment `path` was seen, if it is still remembered
//   oldest()             the earliest moment still remembered (the next one to go), if any
//   forget_before(at)    forgets each moment earlier than `at`; gives the number of paths
//                        forgotten (a path seen again later stays, with its later moment)
//
// Threading contract: none of its own; the owner calls it under its lock.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace dovrel::util {

template <class TimePoint>
class RecentPaths {
  public:
    void remember(const std::string& path, TimePoint at) {
        latest_.insert_or_assign(path, at);
        order_.emplace_back(at, path);
    }

    [[nodiscard]] std::optional<TimePoint> latest(const std::string& path) const {
        const auto found = latest_.find(path);
        if (found == latest_.end())
            return std::nullopt;
        return found->second;
    }

    [[nodiscard]] std::optional<TimePoint> oldest() const {
        if (order_.empty())
            return std::nullopt;
        return order_.front().first;
    }

    std::size_t forget_before(TimePoint at) {
        const std::size_t before = latest_.size();
        bool popped = false;
        while (!order_.empty() && order_.front().first < at) {
            popped = true;
            const auto& [seen, path] = order_.front();
            const auto latest = latest_.find(path);
            if (latest != latest_.end() && latest->second == seen)
                latest_.erase(latest);
            order_.pop_front();
        }
        if (popped && order_.empty()) {
            // Give the buckets and blocks back too, not only the entries.
            std::unordered_map<std::string, TimePoint>().swap(latest_);
            std::deque<std::pair<TimePoint, std::string>>().swap(order_);
        }
        return before - latest_.size();
    }

    [[nodiscard]] std::size_t size() const { return latest_.size(); }

  private:
    std::unordered_map<std::string, TimePoint> latest_;    // path -> last seen
    std::deque<std::pair<TimePoint, std::string>> order_;  // oldest first
};

}  // namespace dovrel::util
