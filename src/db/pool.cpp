/*
 * Lends SQLite connections to callers, up to a fixed number, and takes them back for reuse.
 * acquire() takes an idle connection, opens one in a free slot, or queues a Waiter until a
 * connection or slot is handed over; the returned PooledConnection calls give_back() when
 * destroyed, and the query methods and write_tx() build on such a loan. A sweeper thread started
 * by open() closes expired idle connections. The queue, the idle list and the count share one
 * mutex in Pool::Impl, while connections are opened and closed outside it.
 */
#include "db/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zentik::db {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One caller queued for a connection. Whoever frees something hands it to the
// first waiter directly, so a newcomer can never overtake the queue.
struct Waiter {
    std::condition_variable cv;
    std::unique_ptr<Connection> conn;  // an idle connection handed over
    bool may_open = false;             // a free slot handed over (already counted as open)
    bool closed = false;               // the pool closed while waiting
};

using ConnList = std::vector<std::unique_ptr<Connection>>;

}  // namespace

// mu guards what changes after open(): idle, waiters, open, closed and stopping. A slot is counted
// in open before its connection is opened, so callers opening at the same time cannot claim more
// than max_connections.
struct Pool::Impl {
    Impl(std::filesystem::path f, PoolOptions o) : file(std::move(f)), opt(o) {}

    ~Impl() {
        {
            // Set under the lock, or the sweeper could test its condition just before the change
            // and then sleep through the notification. The join comes before the members are
            // destroyed, because the sweeper works on them through a raw pointer.
            std::lock_guard lk(mu);
            stopping = true;
        }
        sweep_cv.notify_all();
        if (sweeper.joinable()) {
            if (sweeper.get_id() == std::this_thread::get_id())
                sweeper.detach();
            else
                sweeper.join();
        }
    }

    bool expired(const Connection& c, SteadyClock::time_point now) const {
        // Either limit is enough, and a connection exactly at a limit stays. With the default
        // options one idle for 601 s goes, as does one used a moment ago but created 1801 s ago.
        return now - c.last_used > opt.idle_timeout || now - c.created_at > opt.max_lifetime;
    }

    // Moves out the idle connections that are too old or idle too long. They
    // stop counting at once; the caller closes them without holding the lock.
    void take_expired_locked(ConnList& out) {
        auto now = SteadyClock::now();
        for (auto it = idle.begin(); it != idle.end();) {
            if (expired(**it, now)) {
                out.push_back(std::move(*it));
                it = idle.erase(it);
                --open;
            } else {
                ++it;
            }
        }
        grant_slots_locked();
    }

    // Gives free slots to the first waiters, who then open a connection themselves.
    void grant_slots_locked() {
        // Counting the slot here, not when the waiter wakes, keeps it from being given twice. With
        // max_connections 5, five open and two waiters, release_slot() drops open to 4, this loop
        // grants the first waiter and is back at 5, and the second stays queued.
        while (!closed && !waiters.empty() && open < opt.max_connections) {
            Waiter* w = waiters.front();
            waiters.pop_front();
            w->may_open = true;
            ++open;
            // Must be notified under the lock: the Waiter is on the stack of acquire(), which can
            // return once it gets the lock, taking the condition variable with it.
            w->cv.notify_one();
        }
    }

    // A counted connection is gone (closed or never opened).
    void release_slot() {
        {
            std::lock_guard lk(mu);
            --open;
            grant_slots_locked();
        }
        changed.notify_all();
    }

    void sweep_loop() {
        std::unique_lock lk(mu);
        while (!stopping && !closed) {
            sweep_cv.wait_for(lk, opt.sweep_interval, [&] { return stopping || closed; });
            if (stopping || closed) break;
            ConnList gone;
            take_expired_locked(gone);
            if (gone.empty()) continue;
            lk.unlock();
            gone.clear();
            changed.notify_all();
            lk.lock();
        }
    }

    const std::filesystem::path file;
    const PoolOptions opt;

    mutable std::mutex mu;
    std::condition_variable changed;               // the number of open connections went down
    std::condition_variable sweep_cv;              // wakes the sweeper to stop
    std::deque<std::unique_ptr<Connection>> idle;  // back = most recently given back
    std::deque<Waiter*> waiters;
    std::size_t open = 0;  // idle, on loan, or being opened
    bool closed = false;
    bool stopping = false;
    std::thread sweeper;
};

// ---- PooledConnection ------------------------------------------------------

PooledConnection::PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

PooledConnection::PooledConnection(PooledConnection&& o) noexcept
    : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)) {}

// The loan held so far goes back first; a plain member-wise move would destroy its connection
// without give_back(), and its slot would stay counted in open.
PooledConnection& PooledConnection::operator=(PooledConnection&& o) noexcept {
    if (this != &o) {
        if (conn_ && pool_) pool_->give_back(std::move(conn_));
        conn_.reset();
        pool_ = std::move(o.pool_);
        conn_ = std::move(o.conn_);
    }
    return *this;
}

PooledConnection::~PooledConnection() {
    if (conn_ && pool_) pool_->give_back(std::move(conn_));
}

// ---- Pool ------------------------------------------------------------------

Pool::Pool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Pool::~Pool() = default;

Result<std::shared_ptr<Pool>> Pool::open(const std::filesystem::path& file, PoolOptions options) {
    if (options.max_connections == 0) return err("the pool needs room for at least one connection");
    auto impl = std::make_unique<Impl>(file, options);
    ZK_TRY_ASSIGN(auto first, Connection::open(file, options.busy_timeout));
    impl->idle.push_back(std::move(first));
    impl->open = 1;
    std::shared_ptr<Pool> pool(new Pool(std::move(impl)));
    Impl* raw = pool->impl_.get();
    try {
        // The thread gets a raw pointer, because a shared_ptr in it would keep the pool alive
        // until close(), and ~Impl could not be what ends the loop.
        raw->sweeper = std::thread([raw] { raw->sweep_loop(); });
    } catch (const std::system_error& e) {
        return err(std::string("could not start the connection sweeper: ") + e.what());
    }
    return pool;
}

Result<PooledConnection> Pool::acquire() {
    Impl& p = *impl_;
    const auto deadline = SteadyClock::now() + p.opt.acquire_timeout;
    std::unique_ptr<Connection> conn;
    bool open_new = false;
    ConnList gone;
    {
        std::unique_lock lk(p.mu);
        if (p.closed) return err(kPoolClosed);
        p.take_expired_locked(gone);
        // A newcomer serves itself only when nobody is queued. Taking the most recently returned
        // connection lets those at the front grow idle and expire.
        if (p.waiters.empty()) {
            if (!p.idle.empty()) {
                conn = std::move(p.idle.back());
                p.idle.pop_back();
            } else if (p.open < p.opt.max_connections) {
                ++p.open;
                open_new = true;
            }
        }
        if (!conn && !open_new) {
            Waiter w;
            p.waiters.push_back(&w);
            p.grant_slots_locked();  // room may have been made by the expiry above
            // The condition is tested once more at the deadline, and a handover is looked at
            // before the timeout, so a connection or slot given at the last moment is used and not
            // lost.
            w.cv.wait_until(lk, deadline, [&] { return w.conn || w.may_open || w.closed; });
            if (w.conn) {
                conn = std::move(w.conn);
            } else if (w.may_open) {
                open_new = true;
            } else {
                // Timed out or closed: leave the queue (closing already emptied it).
                auto it = std::find(p.waiters.begin(), p.waiters.end(), &w);
                if (it != p.waiters.end()) p.waiters.erase(it);
                bool was_closed = w.closed;
                lk.unlock();
                gone.clear();
                return err(was_closed ? kPoolClosed : kPoolTimedOut);
            }
        }
    }
    if (!gone.empty()) {
        gone.clear();
        p.changed.notify_all();
    }

    if (conn) {
        // The check before use: a connection past its age or failing a trivial
        // statement is replaced by a new one in the same slot.
        if (SteadyClock::now() - conn->created_at > p.opt.max_lifetime || conn->in_transaction() ||
            !conn->ping().ok()) {
            conn.reset();
            open_new = true;
        }
    }
    if (!conn) {
        auto opened = Connection::open(p.file, p.opt.busy_timeout);
        if (!opened.ok()) {
            // The slot taken for this connection is freed, and the next waiter gets to try.
            p.release_slot();
            return std::move(opened).take_error();
        }
        conn = std::move(opened).value();
    }
    conn->last_used = SteadyClock::now();
    return PooledConnection(shared_from_this(), std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
    if (!conn) return;
    Impl& p = *impl_;
    // Whatever transaction was left open must not reach the next user.
    if (conn->in_transaction()) (void)conn->exec_script("ROLLBACK");
    auto now = SteadyClock::now();
    // Still in a transaction means the ROLLBACK did not end it; such a connection is closed, as is
    // one past its lifetime, which the sweeper cannot see while it is on loan.
    bool reusable = !conn->in_transaction() && now - conn->created_at <= p.opt.max_lifetime;
    if (reusable) {
        std::lock_guard lk(p.mu);
        if (!p.closed) {
            conn->last_used = now;
            if (!p.waiters.empty()) {
                Waiter* w = p.waiters.front();
                p.waiters.pop_front();
                w->conn = std::move(conn);
                w->cv.notify_one();
            } else {
                p.idle.push_back(std::move(conn));
            }
            return;
        }
    }
    conn.reset();  // closes it; outside the lock
    // Reached also when the pool closed during the loan; then no slot is given out, and the
    // notification wakes shutdown().
    p.release_slot();
}

Result<WriteTx> Pool::write_tx() {
    ZK_TRY_ASSIGN(auto conn, acquire());
    auto begun = conn->execute("BEGIN IMMEDIATE");
    if (!begun.ok()) return std::move(begun).take_error();
    return WriteTx(std::move(conn));
}

Result<std::int64_t> Pool::execute(std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(auto conn, acquire());
    return conn->execute(sql, params);
}

Result<std::vector<Row>> Pool::query(std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(auto conn, acquire());
    return conn->query(sql, params);
}

Result<std::optional<Row>> Pool::query_one(std::string_view sql, const std::vector<Value>& params) {
    ZK_TRY_ASSIGN(auto conn, acquire());
    return conn->query_one(sql, params);
}

Status Pool::for_each(std::string_view sql, const std::vector<Value>& params,
                      const std::function<Status(const Row&)>& visit) {
    // The loan lasts until the last row, so a visit that uses the pool itself needs a second
    // connection; with max_connections at 1 it would wait out acquire_timeout and get
    // kPoolTimedOut.
    ZK_TRY_ASSIGN(auto conn, acquire());
    return conn->for_each(sql, params, visit);
}

Status Pool::for_each_row(std::string_view sql, const std::vector<Value>& params,
                          const std::function<Status(const CachedStatement&)>& visit) {
    ZK_TRY_ASSIGN(auto conn, acquire());
    return conn->for_each_row(sql, params, visit);
}

void Pool::close() {
    Impl& p = *impl_;
    ConnList gone;
    {
        std::lock_guard lk(p.mu);
        // Set in the same locked section that empties the queue, so no caller can join it
        // afterwards and be left waiting.
        p.closed = true;
        for (Waiter* w : p.waiters) {
            w->closed = true;
            w->cv.notify_one();
        }
        p.waiters.clear();
        while (!p.idle.empty()) {
            gone.push_back(std::move(p.idle.front()));
            p.idle.pop_front();
        }
    }
    p.sweep_cv.notify_all();
    for (auto& c : gone) {
        c.reset();
        {
            std::lock_guard lk(p.mu);
            --p.open;
        }
        p.changed.notify_all();
    }
}

void Pool::shutdown() {
    Impl& p = *impl_;
    {
        // Comes before close(), after which acquire() fails, and in its own block so that the loan
        // is back before closing. acquire() can itself wait up to acquire_timeout, which the 500
        // ms below do not cover.
        auto conn = acquire();
        if (conn.ok()) (void)conn.value()->exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
    }

    close();

    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(500);
    std::unique_lock lk(p.mu);
    // Looks at the count again about every 10 ms and gives up at the deadline.
    while (p.open > 0 && SteadyClock::now() < deadline)
        p.changed.wait_until(lk, std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(10)));
}

void Pool::shutdown_blocking(std::chrono::milliseconds bound) {
    struct Done {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared by caller and worker, because the worker may still write to it after this call has
    // timed out and returned.
    auto done = std::make_shared<Done>();
    // The worker keeps the pool alive, so an abandoned shutdown can finish
    // (or stay stuck) safely after the caller has gone on with the exit.
    auto self = shared_from_this();
    std::thread worker;
    try {
        worker = std::thread([self, done] {
            self->shutdown();
            {
                std::lock_guard lk(done->mu);
                done->done = true;
            }
            done->cv.notify_all();
        });
    } catch (const std::system_error&) {
        // Without a thread the shutdown runs on the caller's own, and bound does not apply.
        shutdown();
        return;
    }
    std::unique_lock lk(done->mu);
    bool finished = done->cv.wait_for(lk, bound, [&] { return done->done; });
    lk.unlock();
    if (finished)
        worker.join();
    else
        worker.detach();
}

std::size_t Pool::open_connections() const {
    std::lock_guard lk(impl_->mu);
    return impl_->open;
}

std::size_t Pool::waiting() const {
    // Waiters already given a connection or slot have left the queue and are not counted.
    std::lock_guard lk(impl_->mu);
    return impl_->waiters.size();
}

const std::filesystem::path& Pool::file() const { return impl_->file; }

}  // namespace zentik::db
