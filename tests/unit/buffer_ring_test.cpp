#include "text/buffer_ring.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using gridmorph::BufferRing;
using gridmorph::Doorbell;

// What the sink received, and how: a write refused from call number
// `refuse_from` on (0: never), and whether two writes ever overlapped.
struct Received {
  std::string text;
  int calls = 0;
  int refuse_from = 0;
  int calls_after_refusal = 0;
  bool overlapped = false;
};
Received received;
std::atomic<int> writes_under_way{0};

bool recording_sink(const char* data, std::size_t size) {
  if (writes_under_way.fetch_add(1) != 0) received.overlapped = true;
  ++received.calls;
  bool taken = true;
  if (received.refuse_from != 0 && received.calls >= received.refuse_from) {
    if (received.calls > received.refuse_from) ++received.calls_after_refusal;
    taken = false;
  } else {
    received.text.append(data, size);
  }
  writes_under_way.fetch_sub(1);
  return taken;
}

BufferRing::Buffers buffers;

// The producer's side as the output stream uses it: text in pieces that
// never straddle two buffers.  Returns false once a hand-over says a write
// was refused.
bool produce(BufferRing& ring, std::string& text, int lines) {
  for (int n = 0; n < lines; ++n) {
    const std::string line = "line " + std::to_string(text.size()) + std::string(static_cast<std::size_t>(n % 97), '.') + "\n";
    if (line.size() > ring.room() && !ring.hand_over()) return false;
    std::memcpy(ring.free_space(), line.data(), line.size());
    ring.commit(line.size());
    text += line;
  }
  return true;
}

// The helper thread's part: writes whatever is handed over until told to
// stop, or until it has written `stop_after` buffers (0: no such end).
class Writer {
 public:
  explicit Writer(BufferRing& ring, int stop_after = 0) : ring_(ring) {
    ring_.begin_writing_behind(bell_);
    thread_ = std::thread([this, stop_after] {
      for (int written = 0;;) {
        const std::uint32_t rings = bell_.rings();
        if (ring_.write_next()) {
          if (++written == stop_after) break;
          continue;
        }
        if (stop_) break;
        bell_.wait(rings);
      }
      ring_.end_writing_behind();
    });
  }
  ~Writer() { stop(); }
  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    bell_.ring();
    thread_.join();
  }

 private:
  BufferRing& ring_;
  Doorbell bell_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class BufferRingTest : public ::testing::Test {
 protected:
  void SetUp() override { received = Received{}; }
};

TEST_F(BufferRingTest, AloneEveryBufferGoesOutAsItIsHandedOver) {
  BufferRing ring(recording_sink, buffers);
  std::string text;
  ASSERT_TRUE(produce(ring, text, 60000));
  const std::string before_the_current = text.substr(0, received.text.size());
  EXPECT_GT(received.calls, 1);
  EXPECT_EQ(received.text, before_the_current);
  EXPECT_GE(received.text.size() + ring.capacity(), text.size()) << "more than one buffer kept back";
  EXPECT_TRUE(ring.flush());
  EXPECT_TRUE(received.text == text);
}

// The writer writes behind the producer; whatever else happens, what the
// sink received is the text, in order, one write at a time.
TEST_F(BufferRingTest, WrittenBehindEveryBufferOnceInOrder) {
  const struct {
    const char* hazard;
    int writer_stops_after;  // buffers; 0: at the end
    int lines_before_the_writer;
  } cases[] = {
      {"the writer there throughout", 0, 0},
      {"the writer stops part-way: the producer writes the rest", 7, 0},
      {"the writer stops after its first buffer", 1, 0},
      {"more text before the writer than a slot holds: it goes out first", 0, 12000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hazard);
    received = Received{};
    BufferRing ring(recording_sink, buffers);
    std::string text;
    ASSERT_TRUE(produce(ring, text, c.lines_before_the_writer));
    {
      Writer writer(ring, c.writer_stops_after);
      ASSERT_TRUE(produce(ring, text, 60000));
      EXPECT_TRUE(ring.flush());
    }
    ASSERT_TRUE(produce(ring, text, 3000));  // alone again
    EXPECT_TRUE(ring.flush());
    EXPECT_FALSE(received.overlapped);
    EXPECT_TRUE(received.text == text) << "received " << received.text.size() << " of " << text.size() << " bytes";
  }
}

// An ending flushes from the producer while the writer may be writing:
// when flush returns, all the text so far is out.
TEST_F(BufferRingTest, FlushWhileTheWriterWritesLeavesNothingBehind) {
  BufferRing ring(recording_sink, buffers);
  Writer writer(ring);
  std::string text;
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(produce(ring, text, 900 + round));
    EXPECT_TRUE(ring.flush());
    ASSERT_TRUE(received.text == text) << "after flush " << round;
  }
  EXPECT_FALSE(received.overlapped);
}

// Once a write is refused, nothing more is written: what reached the
// output is the text's beginning, whole buffers of it, and the producer
// learns of the refusal at a later hand-over or flush.
TEST_F(BufferRingTest, NothingIsWrittenAfterARefusal) {
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "written behind" : "written by the producer");
    received = Received{};
    received.refuse_from = 3;
    BufferRing ring(recording_sink, buffers);
    std::string text;
    {
      std::optional<Writer> writer;
      if (behind) writer.emplace(ring);
      EXPECT_FALSE(produce(ring, text, 200000)) << "no hand-over said the write was refused";
      EXPECT_FALSE(ring.flush());
    }
    EXPECT_FALSE(ring.write_directly("more", 4));
    EXPECT_EQ(received.calls_after_refusal, 0);
    EXPECT_GT(received.text.size(), 0u);
    EXPECT_TRUE(text.starts_with(received.text)) << "not the text's beginning";
    EXPECT_EQ(received.text.back(), '\n');
  }
}

TEST_F(BufferRingTest, DirectWritesComeAfterEverythingBefore) {
  BufferRing ring(recording_sink, buffers);
  Writer writer(ring);
  std::string text;
  ASSERT_TRUE(produce(ring, text, 30000));
  const std::string large(3 * gridmorph::OUTPUT_BUFFER_SIZE, 'x');
  EXPECT_TRUE(ring.write_directly(large.data(), large.size()));
  text += large;
  ASSERT_TRUE(produce(ring, text, 30000));
  EXPECT_TRUE(ring.flush());
  EXPECT_TRUE(received.text == text);
}

}  // namespace
