#pragma once
// RecentPaths: paths remembered with the moment they were last seen, until that moment is
// older than what anyone can still ask about. Each path keeps only its latest moment; the
// moments are forgotten oldest first, so forgetting costs only what it forgets, and the
// memory is given back once nothing is left.
//
//   remember(path, at)   `path` was seen at `at`; moments come in the order they happen
//   latest(path)         the last moment `path` was seen, if it is still remembered
//   oldest()             the earliest moment still remembered (the next one to go), if any
//   newest()             the latest moment still remembered, if any
//   forget_before(at)    forgets each moment earlier than `at`; gives the number of paths
//                        forgotten (a path seen again later stays, with its later moment)
//
// A burst remembers a path for each of its files: each sighting is kept once, as its moment
// and its text packed in the order they came (util::ByteFifo), and the lookup by path holds
// a view of the text of the path's last sighting.
//
// Threading contract: none of its own; the owner calls it under its lock.

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "util/byte_fifo.hpp"

namespace dovrel::util {

template <class TimePoint>
class RecentPaths {
  public:
    void remember(const std::string& path, TimePoint at) {
        const auto record = order_.push(sizeof(Ticks) + path.size());
        const Ticks ticks = at.time_since_epoch().count();
        std::memcpy(record.data(), &ticks, sizeof ticks);
        std::memcpy(record.data() + sizeof ticks, path.data(), path.size());
        const std::string_view text(record.data() + sizeof ticks, path.size());
        if (auto seen = latest_.extract(text)) {
            // The view moves to this sighting's text: the earlier one goes first.
            seen.key() = text;
            seen.mapped() = at;
            latest_.insert(std::move(seen));
        } else {
            latest_.emplace(text, at);
        }
        newest_ = at;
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
        return sighting(order_.front()).first;
    }

    [[nodiscard]] std::optional<TimePoint> newest() const {
        if (order_.empty())
            return std::nullopt;
        return newest_;
    }

    std::size_t forget_before(TimePoint at) {
        const std::size_t before = latest_.size();
        bool popped = false;
        while (!order_.empty()) {
            const auto [seen, path] = sighting(order_.front());
            if (!(seen < at))
                break;
            popped = true;
            const auto latest = latest_.find(path);
            if (latest != latest_.end() && latest->second == seen)
                latest_.erase(latest);
            order_.pop();
        }
        if (popped && order_.empty()) {
            // Give the buckets back too, not only the entries.
            std::unordered_map<std::string_view, TimePoint>().swap(latest_);
        }
        return before - latest_.size();
    }

    [[nodiscard]] std::size_t size() const { return latest_.size(); }

  private:
    using Ticks = typename TimePoint::rep;

    // A record of `order_`: the moment, and the path's text.
    static std::pair<TimePoint, std::string_view> sighting(std::span<const char> record) {
        Ticks ticks{};
        std::memcpy(&ticks, record.data(), sizeof ticks);
        return {TimePoint(typename TimePoint::duration(ticks)),
                std::string_view(record.data() + sizeof ticks, record.size() - sizeof ticks)};
    }

    ByteFifo order_;  // every sighting, oldest first
    // path (a view of the text of its last sighting in `order_`) -> its moment
    std::unordered_map<std::string_view, TimePoint> latest_;
    TimePoint newest_{};
};

}  // namespace dovrel::util
