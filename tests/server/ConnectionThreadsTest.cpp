#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "ConnectionThreads.h"

namespace {

// Tasks that block until the gate opens, counting how many have started and run.
class Gate {
public:
    std::function<void()> task() {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            ++finished_;
        };
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitStarted(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return started_ >= count; });
    }
    int started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    int finished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int started_ = 0;
    int finished_ = 0;
};

TEST(ConnectionThreads, ThreadsGrowToTheBoundAndShutdownServesEveryQueuedTask) {
    struct Case {
        size_t bound;
        int tasks;
    };
    for (const Case& c : {Case{40, 30}, Case{3, 8}}) {
        Gate gate;
        ConnectionThreads threads(c.bound);
        for (int i = 0; i < c.tasks; ++i) threads.enqueue(gate.task());
        // Blocked connections do not wait behind each other until the bound
        // is reached.
        const int busy = std::min(static_cast<int>(c.bound), c.tasks);
        ASSERT_TRUE(gate.waitStarted(busy)) << c.bound;
        EXPECT_EQ(threads.threadCount(), static_cast<size_t>(busy)) << c.bound;
        EXPECT_EQ(gate.started(), busy) << c.bound;
        // The shutdown comes while the tasks beyond the bound still wait for
        // a thread: they are served before it returns.
        auto shutdown = std::async(std::launch::async, [&threads] { threads.shutdown(); });
        gate.open();
        shutdown.get();
        EXPECT_EQ(gate.finished(), c.tasks) << c.bound;
    }
}

}  // namespace
