/*
 * Drives pushQueue and recognizeNext directly, without HTTP, with FakeLibrary as the library. An
 * accepted request blocks its submitter until a worker thread has run recognizeNext for it, so
 * tests start the worker first or submit from other threads. The queue, counter, result slots,
 * busy marks and configuration are globals shared by the tests.
 */
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeLibrary.h"
#include "Orvex2Server.h"

namespace {

// Holds the outputs of pushQueue, preset to values that a refusal has to leave alone: a changed -7
// or 77 shows that it wrote to them.
struct Answer {
    int code = -1;
    std::string result = "untouched";
    int res = -7;
    unsigned long timeRes = 77;
};

Answer submit(const std::string& image) {
    Answer a;
    a.code = pushQueue(image, a.result, a.res, a.timeRes);
    return a;
}

// The worker is run by hand, one request at a time, so that each test decides
// what is in work and what waits.
class RequestQueue : public ::testing::Test {
protected:
    void SetUp() override {
        counter.store(0);
        clearResultSlots();
        config.maxImagesInQueue = -1;
    }

    void TearDown() override {
        // A worker held in addImage could not be joined, so the release comes first.
        fake.release();
        if (worker.joinable()) worker.join();
        ASSERT_EQ(queueElems.size(), 0u);
    }

    // The thread ends after this number of requests. It has to equal the number of accepted ones,
    // or the join in TearDown waits for a request that does not come.
    void startWorker(int requests) {
        worker = std::thread([requests] {
            for (int i = 0; i < requests; ++i) recognizeNext(0);
        });
    }

    static bool waitForQueueSize(size_t size) {
        // Polls for about ten seconds at least; the queue is compared once more after the loop to
        // give the result.
        for (int i = 0; i < 10000 && queueElems.size() != size; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return queueElems.size() == size;
    }

    FakeLibrary fake;
    std::thread worker;
};

TEST_F(RequestQueue, ZeroLimitRefusesEveryRequestWithoutUsingANumber) {
    config.maxImagesInQueue = 0;
    for (int i = 0; i < 3; ++i) {
        // No worker runs in this test: a refusal has to come back without one.
        const Answer a = submit("plates");
        EXPECT_EQ(a.code, 1);
        EXPECT_EQ(a.result, "untouched");
        EXPECT_EQ(a.res, -7);
        EXPECT_EQ(a.timeRes, 77u);
    }
    EXPECT_EQ(counter.load(), 0u);
}

TEST_F(RequestQueue, LimitOneRefusesAThirdWhileOneIsInWorkAndOneWaits) {
    config.maxImagesInQueue = 1;
    fake.holdImages();
    // Two turns suffice for three submissions, since the refused one does not reach the worker.
    startWorker(2);
    auto inWork = std::async(std::launch::async, [] { return submit("hold"); });
    ASSERT_TRUE(fake.waitUntilHeld(1));
    ASSERT_TRUE(waitForQueueSize(0));  // the request in work has left the queue
    auto waiting = std::async(std::launch::async, [] { return submit("plates"); });
    ASSERT_TRUE(waitForQueueSize(1));

    EXPECT_EQ(submit("plates").code, 1);

    fake.release();
    EXPECT_EQ(inWork.get().code, 0);
    const Answer second = waiting.get();
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.result, FakeLibrary::plateJson);
}

TEST_F(RequestQueue, NegativeLimitNeverRefuses) {
    config.maxImagesInQueue = -5;
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 6; ++i) answers.push_back(std::async(std::launch::async, [] { return submit("x"); }));
    // The worker starts after the queue has reached six, so the requests really wait together.
    ASSERT_TRUE(waitForQueueSize(6));
    startWorker(6);
    for (auto& a : answers) EXPECT_EQ(a.get().code, 0);
}

TEST_F(RequestQueue, ResultsCarryTheCodeOfTheFirstFailingCall) {
    struct Case {
        const char* image;
        int res;
        std::string json;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"undecodable", ORVEX2::OX_ADDIMGCANNTDECODE, "", {"addImage"}},
        {"plates", 0, FakeLibrary::plateJson, {"addImage", "inference", "getResultJSON"}},
        {"inference-fails", ORVEX2::OX_INFERENCEFAIL, "", {"addImage", "inference"}},
        {"json-too-big", ORVEX2::OX_OUTJSONBUFFERSMALL, "", {"addImage", "inference", "getResultJSON"}},
        {"no plates", 0, "", {"addImage", "inference", "getResultJSON"}},
        {"", 0, "", {"addImage", "inference", "getResultJSON"}},
    };
    startWorker(static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        const Answer a = submit(c.image);
        EXPECT_EQ(a.code, 0) << c.image;
        EXPECT_EQ(a.res, c.res) << c.image;
        EXPECT_EQ(a.result, c.json) << c.image;
        // The first failing call ends the sequence: "inference-fails" must show no getResultJSON.
        // The lookup goes by image text, so each case needs a text of its own.
        EXPECT_EQ(fake.callsFor(c.image), c.calls) << c.image;
    }
}

TEST_F(RequestQueue, TimeRunsFromQueueingToTheEndOfRecognition) {
    fake.setInferenceDelay(std::chrono::milliseconds(30));
    startWorker(1);
    const Answer a = submit("plates");
    EXPECT_GE(a.timeRes, 30u);
    // SetUp put the counter to 0, so the first request has number 1 and uses slot 1.
    const ELEM& slot = resultsElem[1];
    EXPECT_EQ(slot.ID, 1u);
    EXPECT_TRUE(slot.image.empty());  // the slots keep results only
    EXPECT_LE(slot.t1, slot.t2);
}

TEST_F(RequestQueue, SlotsKeepNoMemoryOfTheUploadedImage) {
    // An emptied string keeps its capacity: a slot that held on to the
    // uploaded bytes would keep 1000 images' worth of memory for good.
    const std::string image(1 << 20, 'x');
    startWorker(1);
    EXPECT_EQ(submit(image).code, 0);
    EXPECT_EQ(resultsElem[1].image.capacity(), std::string().capacity());
}

TEST_F(RequestQueue, NumbersMapToSlotsModuloOneThousand) {
    // The next numbers are 999, 1000 and 1001; modulo 1000 they fall on slots 999, 0 and 1.
    counter.store(998);
    startWorker(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(submit("x").code, 0);
    EXPECT_EQ(resultsElem[999].ID, 999u);
    EXPECT_EQ(resultsElem[0].ID, 1000u);
    EXPECT_EQ(resultsElem[1].ID, 1001u);
    for (int i = 0; i < maxImages; ++i) EXPECT_EQ(mapImages[i].load(), 0) << i;
}

TEST_F(RequestQueue, BusySlotRefusesAndUsesUpItsNumber) {
    // From 1000 the next number is 1001, which falls on the marked slot 1 and is refused with code
    // 2. The number is spent all the same, so the request after it gets 1002 and slot 2.
    mapImages[1].store(2);  // request 1 has not been answered yet
    counter.store(1000);
    const Answer refused = submit("x");
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.result, "untouched");
    EXPECT_EQ(counter.load(), 1001u);
    EXPECT_EQ(queueElems.size(), 0u);
    startWorker(1);
    EXPECT_EQ(submit("x").code, 0);
    EXPECT_EQ(resultsElem[2].ID, 1002u);
    EXPECT_EQ(mapImages[1].load(), 2);  // the other owner's slot is left alone
    // The mark was set by hand, so no request clears it; left at 2 it could block slot 1 in a
    // later test.
    mapImages[1].store(0);
}

TEST_F(RequestQueue, UndecodableBytesDoNotHarmTheNextRequest) {
    startWorker(2);
    EXPECT_EQ(submit("undecodable").res, ORVEX2::OX_ADDIMGCANNTDECODE);
    const Answer next = submit("plates");
    EXPECT_EQ(next.res, 0);
    EXPECT_EQ(next.result, FakeLibrary::plateJson);
}

}  // namespace
