#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

// The HTTP server's connection threads: a first-in-first-out queue of accepted
// connections that starts a further thread whenever every thread is busy, up
// to `maxThreads`. A fixed small pool lets a handful of idle or slow
// connections hold every thread while real requests wait behind them; here
// each connection gets a thread of its own until the bound is reached.
// shutdown() serves every connection already queued before it joins the
// threads, so that no accepted request is closed unanswered.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(size_t maxThreads);
    ~ConnectionThreads() override;
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

    size_t threadCount();

private:
    void serve();
    void startThreadIfAllBusy();

    const size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    size_t waiting_ = 0;  // threads blocked for a task
    bool shuttingDown_ = false;
};
