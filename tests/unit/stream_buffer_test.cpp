#include "stream/stream_buffer.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using gridmorph::StreamBuffer;

// What the sink received: a write refused from call number `refuse_from`
// on (0: never).
struct Received {
  std::string text;
  int calls = 0;
  int refuse_from = 0;
  int calls_after_refusal = 0;
};
Received received;

bool recording_sink(const char* data, std::size_t size) {
  ++received.calls;
  if (received.refuse_from != 0 && received.calls >= received.refuse_from) {
    if (received.calls > received.refuse_from) ++received.calls_after_refusal;
    return false;
  }
  received.text.append(data, size);
  return true;
}

StreamBuffer::Buffer buffer;

// Text as the output stream puts it in: lines that never straddle two
// buffers.  Returns false once a flush says a write was refused.
bool produce(StreamBuffer& stream, std::string& text, int lines) {
  for (int n = 0; n < lines; ++n) {
    const std::string line =
        "line " + std::to_string(text.size()) + std::string(static_cast<std::size_t>(n % 97), '.') + "\n";
    if (line.size() > stream.room() && !stream.flush()) return false;
    std::memcpy(stream.free_space(), line.data(), line.size());
    stream.commit(line.size());
    text += line;
  }
  return true;
}

class StreamBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { received = Received{}; }
};

TEST_F(StreamBufferTest, EveryFullBufferGoesOutAsItIsEmptied) {
  StreamBuffer stream(recording_sink, buffer);
  std::string text;
  ASSERT_TRUE(produce(stream, text, 60000));
  EXPECT_GT(received.calls, 1);
  EXPECT_EQ(received.text, text.substr(0, received.text.size()));
  EXPECT_GE(received.text.size() + gridmorph::OUTPUT_BUFFER_SIZE, text.size()) << "more than one buffer kept back";
  EXPECT_TRUE(stream.flush());
  EXPECT_TRUE(received.text == text);
}

// Once a write is refused, nothing more is written: what reached the
// output is the text's beginning, whole buffers of it.
TEST_F(StreamBufferTest, NothingIsWrittenAfterARefusal) {
  received.refuse_from = 3;
  StreamBuffer stream(recording_sink, buffer);
  std::string text;
  EXPECT_FALSE(produce(stream, text, 200000)) << "no flush said the write was refused";
  EXPECT_FALSE(stream.flush());
  EXPECT_FALSE(stream.write_directly("more", 4));
  EXPECT_EQ(received.calls_after_refusal, 0);
  EXPECT_GT(received.text.size(), 0u);
  EXPECT_TRUE(text.starts_with(received.text)) << "not the text's beginning";
  EXPECT_EQ(received.text.back(), '\n');
}

TEST_F(StreamBufferTest, DirectWritesComeAfterEverythingBefore) {
  StreamBuffer stream(recording_sink, buffer);
  std::string text;
  ASSERT_TRUE(produce(stream, text, 30000));
  const std::string large(3 * gridmorph::OUTPUT_BUFFER_SIZE, 'x');
  EXPECT_TRUE(stream.write_directly(large.data(), large.size()));
  text += large;
  ASSERT_TRUE(produce(stream, text, 30000));
  EXPECT_TRUE(stream.flush());
  EXPECT_TRUE(received.text == text);
}

}  // namespace
