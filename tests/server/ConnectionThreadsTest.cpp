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

TEST(ConnectionThreads, EveryBusyThreadGetsAFurtherOneUpToTheBound) {
    Gate gate;
    ConnectionThreads threads(40);
    for (int i = 0; i < 30; ++i) threads.enqueue(gate.task());
    // Thirty blocked connections: none of them waits behind another.
    ASSERT_TRUE(gate.waitStarted(30));
    EXPECT_EQ(threads.threadCount(), 30u);
    gate.open();
    threads.shutdown();
    EXPECT_EQ(gate.finished(), 30);
}

TEST(ConnectionThreads, BeyondTheBoundTasksWaitAndShutdownServesThemAll) {
    Gate gate;
    ConnectionThreads threads(3);
    for (int i = 0; i < 8; ++i) threads.enqueue(gate.task());
    ASSERT_TRUE(gate.waitStarted(3));
    EXPECT_EQ(threads.threadCount(), 3u);
    EXPECT_EQ(gate.started(), 3);
    // The shutdown comes while five accepted connections still wait for a
    // thread: they are served before it returns.
    auto shutdown = std::async(std::launch::async, [&threads] { threads.shutdown(); });
    gate.open();
    shutdown.get();
    EXPECT_EQ(gate.finished(), 8);
}

}  // namespace
