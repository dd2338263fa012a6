#include "storage/pool.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

#include "util/quoted.hpp"

namespace dovrel::storage {

namespace detail {

using Clock = std::chrono::steady_clock;

struct PoolEntry {
    Connection connection;
    Clock::time_point created;
    Clock::time_point idle_since;
    std::uint64_t serial = 0;
};

// A borrower waiting for its turn. The one who serves it sets `granted` under the pool's
// lock, with either a connection or (entry null) the right to open a new one.
struct Waiter {
    std::condition_variable wakeup;
    bool granted = false;
    std::unique_ptr<PoolEntry> entry;
};

struct PoolState {
    PoolState(std::filesystem::path file_path, PoolOptions pool_options)
        : file(std::move(file_path)),
          options(pool_options),
          reaper([this](std::stop_token stop) { reap(stop); }) {}

    PoolState(const PoolState&) = delete;
    PoolState& operator=(const PoolState&) = delete;
    // Closes every connection before the step that waits for the last close.
    ~PoolState() {
        reaper.request_stop();
        reaper.join();
        idle.clear();
        if (after_close)
            after_close();
    }

    const std::filesystem::path file;
    const PoolOptions options;
    // The device and inode of the file that the first connection opened; set once, before
    // the pool is shared.
    dev_t device = 0;
    ino_t inode = 0;

    mutable std::mutex mutex;
    // Guarded by `mutex`. Invariants: `open` counts the connections that are idle, lent out
    // or being opened, and never exceeds the maximum; there are waiters only while nothing
    // is idle and `open` is at the maximum.
    std::vector<std::unique_ptr<PoolEntry>> idle;  // the most recently given back last
    std::size_t open = 0;
    std::list<Waiter*> waiters;     // in order of arrival
    std::uint64_t last_serial = 0;  // of the latest connection opened
    std::condition_variable_any reaper_wakeup;
    std::function<void()> after_close;

    // Last member: started once everything above exists, joined before any of it goes.
    std::jthread reaper;

    bool expired(const PoolEntry& entry, Clock::time_point now) const {
        return now - entry.idle_since >= options.idle_timeout ||
               now - entry.created >= options.max_lifetime;
    }

    Clock::time_point expiry(const PoolEntry& entry) const {
        return std::min(entry.idle_since + options.idle_timeout,
                        entry.created + options.max_lifetime);
    }

    // With `mutex` held: a connection slot has come free; the longest waiter gets the right
    // to open one, or the slot goes.
    void release_slot_locked() {
        if (waiters.empty()) {
            --open;
            return;
        }
        Waiter* next = waiters.front();
        waiters.pop_front();
        next->granted = true;
        next->wakeup.notify_one();
    }

    void give_back(std::unique_ptr<PoolEntry> entry) {
        std::unique_ptr<PoolEntry> doomed;  // closed after the lock is released
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        if (entry->connection.in_transaction() || now - entry->created >= options.max_lifetime) {
            doomed = std::move(entry);
            release_slot_locked();
        } else if (!waiters.empty()) {
            // Handed over at once: it was never idle, so its idle time starts afresh when the
            // waiter gives it back.
            entry->idle_since = now;
            Waiter* next = waiters.front();
            waiters.pop_front();
            next->entry = std::move(entry);
            next->granted = true;
            next->wakeup.notify_one();
        } else {
            entry->idle_since = now;
            // The reaper is not woken: it is due again no later than this entry's idle limit
            // (see reap), and a lifetime that ends sooner is also checked when it is taken.
            idle.push_back(std::move(entry));
        }
    }

    // Closes idle connections as their limits pass; sleeps until the next one is due.
    void reap(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            const auto now = Clock::now();
            std::vector<std::unique_ptr<PoolEntry>> doomed;
            std::optional<Clock::time_point> next_due;
            for (auto it = idle.begin(); it != idle.end();) {
                if (expired(**it, now)) {
                    doomed.push_back(std::move(*it));
                    it = idle.erase(it);
                    release_slot_locked();
                } else {
                    const auto due = expiry(**it);
                    next_due = next_due ? std::min(*next_due, due) : due;
                    ++it;
                }
            }
            if (!doomed.empty()) {
                lock.unlock();
                doomed.clear();
                lock.lock();
                continue;
            }
            // Every entry that turns idle from now on has an idle limit no sooner than one
            // idle time-out away, so waking then at the latest finds it in time; giving a
            // connection back need not wake this thread, which keeps a statement free of a
            // context switch. A tiny idle time-out must not make the thread spin, so it sleeps
            // at least a short while; an idle connection may then outlive its limit by that.
            constexpr std::chrono::milliseconds kShortestSleep{10};
            const auto latest =
                now + std::max<Clock::duration>(options.idle_timeout, kShortestSleep);
            const auto never = [] { return false; };
            reaper_wakeup.wait_until(lock, stop, next_due ? std::min(*next_due, latest) : latest,
                                     never);
        }
    }
};

}  // namespace detail

using detail::Clock;

// ---- PooledConnection ----

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> pool,
                                   std::unique_ptr<detail::PoolEntry> entry)
    : pool_(std::move(pool)), entry_(std::move(entry)) {}

PooledConnection::PooledConnection(PooledConnection&& other) noexcept = default;

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
    if (this != &other) {
        give_back();
        pool_ = std::move(other.pool_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

PooledConnection::~PooledConnection() {
    give_back();
}

void PooledConnection::give_back() {
    if (entry_)
        pool_->give_back(std::move(entry_));
}

Connection& PooledConnection::operator*() const {
    return entry_->connection;
}

Connection* PooledConnection::operator->() const {
    return &entry_->connection;
}

std::uint64_t PooledConnection::serial() const {
    return entry_->serial;
}

// ---- DbPool ----

DbPool::DbPool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}

namespace {

DbError file_gone(const std::filesystem::path& file) {
    return plain_error("the database " + util::quoted(file.native()) +
                           " is no longer the file the program opened: it was removed or "
                           "replaced",
                       DbErrorKind::FileGone);
}

}  // namespace

std::expected<DbPool, DbError> DbPool::open(std::filesystem::path file, PoolOptions options) {
    DbPool pool(std::make_shared<detail::PoolState>(std::move(file), options));
    auto first = pool.acquire();
    if (!first)
        return std::unexpected(std::move(first.error()));
    struct stat opened {};
    if (::stat(pool.state_->file.c_str(), &opened) == 0) {
        pool.state_->device = opened.st_dev;
        pool.state_->inode = opened.st_ino;
    }
    return pool;
}

std::expected<PooledConnection, DbError> DbPool::acquire() const {
    auto& pool = *state_;
    // Every connection must be on the file the pool opened: one on a file removed since
    // would take rows that no one will read, one on a file put in its place would answer
    // from another log. (A file moved back is the same file again.)
    if (pool.inode != 0) {
        struct stat now {};
        if (::stat(pool.file.c_str(), &now) != 0 || now.st_dev != pool.device ||
            now.st_ino != pool.inode)
            return std::unexpected(file_gone(pool.file));
    }
    const auto deadline = Clock::now() + pool.options.acquire_timeout;
    std::unique_ptr<detail::PoolEntry> entry;
    // Only a connection taken from the idle queue may have passed its limits: one handed
    // straight over was never idle, and its lifetime was checked as it was given back. However
    // long this thread then takes to wake, that time is not idle time either.
    bool was_idle = false;
    {
        std::unique_lock lock(pool.mutex);
        if (pool.waiters.empty() && !pool.idle.empty()) {
            entry = std::move(pool.idle.back());
            pool.idle.pop_back();
            was_idle = true;
        } else if (pool.waiters.empty() && pool.open < pool.options.max_connections) {
            ++pool.open;
        } else {
            detail::Waiter self;
            const auto place = pool.waiters.insert(pool.waiters.end(), &self);
            if (!self.wakeup.wait_until(lock, deadline, [&] { return self.granted; })) {
                pool.waiters.erase(place);
                return std::unexpected(
                    plain_error(std::string(kPoolTimedOut), DbErrorKind::PoolTimedOut));
            }
            entry = std::move(self.entry);
        }
    }
    // The slot is ours now. An idle connection past its limits is closed (here, outside the
    // lock) and replaced by a new one.
    if (was_idle && pool.expired(*entry, Clock::now()))
        entry.reset();
    if (!entry) {
        auto connection = Connection::open(pool.file, pool.options.busy_timeout);
        if (!connection) {
            std::lock_guard lock(pool.mutex);
            pool.release_slot_locked();
            return std::unexpected(std::move(connection.error()));
        }
        std::uint64_t serial = 0;
        {
            std::lock_guard lock(pool.mutex);
            serial = ++pool.last_serial;
        }
        const auto now = Clock::now();
        entry = std::make_unique<detail::PoolEntry>(
            detail::PoolEntry{std::move(*connection), now, now, serial});
    }
    return PooledConnection(state_, std::move(entry));
}

std::size_t DbPool::size() const {
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

std::size_t DbPool::num_idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle.size();
}

void DbPool::after_last_close(std::function<void()> step) const {
    std::lock_guard lock(state_->mutex);
    state_->after_close = std::move(step);
}

std::size_t DbPool::num_waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
}

}  // namespace dovrel::storage
