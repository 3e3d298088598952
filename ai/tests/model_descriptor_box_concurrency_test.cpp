// The box between the thread that applies parameters and the node's loading thread: a reader racing a
// writer gets one whole descriptor, never a mix of two.
#include "kestrane/ai/ModelDescriptorBox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace kestrane::ai {
namespace {

TEST(ModelDescriptorBox, AReaderRacingTheWriterGetsOneWholeDescriptor) {
    const std::string shortOne(7, 'a');
    const std::string longOne(900, 'b');
    ModelDescriptorBox box;
    box.store(shortOne);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int write = 0; write < 20000; ++write)
            box.store(write % 2 == 0 ? longOne : shortOne);
        done.store(true);
    });
    std::string copy;
    std::size_t torn = 0;
    std::size_t reads = 0;
    while (!done.load()) {
        box.read(copy);
        ++reads;
        if (copy != shortOne && copy != longOne)
            ++torn;
    }
    writer.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(box.read(copy), 20001u);
    EXPECT_EQ(copy, shortOne);  // the last write, an odd one
}

TEST(ModelDescriptorBox, ADescriptorOverTheLimitIsRefusedAndTheLastOneKept) {
    ModelDescriptorBox box;
    ASSERT_TRUE(box.store("model"));
    EXPECT_FALSE(box.store(std::string(ModelDescriptorBox::maxLength + 1, 'x')));
    std::string copy;
    EXPECT_EQ(box.read(copy), 1u);
    EXPECT_EQ(copy, "model");
}

}  // namespace
}  // namespace kestrane::ai
