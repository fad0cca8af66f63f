#pragma once
// Helpers shared by the database tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "db/pool.hpp"
#include "support/temp_dir.hpp"

namespace zentik::db::test {

inline std::shared_ptr<Pool> open_pool(const std::filesystem::path& file, PoolOptions options = {}) {
    auto pool = Pool::open(file, options);
    if (!pool.ok()) {
        ADD_FAILURE() << pool.error();
        return nullptr;
    }
    return pool.value();
}

// Runs statements and fails the test on an error.
inline void exec(Pool& pool, std::string_view sql) {
    auto conn = pool.acquire();
    ASSERT_TRUE(conn.ok()) << conn.error();
    auto st = (*conn)->exec_script(sql);
    ASSERT_TRUE(st.ok()) << st.error() << "\n" << sql;
}

inline std::int64_t count(Pool& pool, std::string_view sql) {
    auto row = pool.query_one(sql);
    EXPECT_TRUE(row.ok()) << row.error();
    if (!row.ok() || !row->has_value()) return -1;
    return std::get<std::int64_t>((*row)->at(0));
}

// The sqlite3 command-line shell's answer to one dot-command (".schema", ".dump").
inline std::string sqlite3_cli(const std::filesystem::path& file, const std::string& command) {
    std::string cmd = "sqlite3 '" + file.string() + "' '" + command + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

// Waits for a condition that another thread brings about; the watchdog only
// keeps a broken build from hanging the run.
inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds watchdog = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + watchdog;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zentik::db::test
