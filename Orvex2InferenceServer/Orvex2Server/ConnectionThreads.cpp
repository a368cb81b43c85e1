#include "ConnectionThreads.h"

#include <system_error>

ConnectionThreads::ConnectionThreads(size_t maxThreads) : maxThreads_(maxThreads) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    startThreadIfAllBusy();
    wake_.notify_one();
}

// Called with the lock held. Each waiting thread takes one queued task, so a
// thread is missing when the tasks outnumber them.
void ConnectionThreads::startThreadIfAllBusy() {
    if (tasks_.size() <= waiting_ || threads_.size() >= maxThreads_) return;
    try {
        threads_.emplace_back(&ConnectionThreads::serve, this);
    } catch (const std::system_error&) {
        // No thread to be had now: the task waits for a running thread.
    }
}

void ConnectionThreads::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock, [this] { return !tasks_.empty() || shuttingDown_; });
        --waiting_;
        if (tasks_.empty()) return;  // shutting down and nothing left to serve
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

void ConnectionThreads::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shuttingDown_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads) thread.join();
}

size_t ConnectionThreads::threadCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}
