// An append-only list of instruction lines, stored back to back in large
// blocks so that a million lines cost little more than their bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace mklinks {

class LineList {
 public:
  void Append(std::string_view line);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls visit(std::string_view) for every line, in the order appended.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const Block& block : blocks_) {
      const char* at = block.bytes.get();
      const char* end = at + block.used;
      while (at < end) {
        std::size_t length = 0;
        int shift = 0;
        unsigned char byte;
        do {
          byte = static_cast<unsigned char>(*at++);
          length |= static_cast<std::size_t>(byte & 0x7f) << shift;
          shift += 7;
        } while (byte & 0x80);
        visit(std::string_view(at, length));
        at += length;
      }
    }
  }

 private:
  // Each record is its length as a base-128 varint followed by its bytes.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  static constexpr std::size_t kFirstBlockSize = std::size_t{1} << 12;
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  std::vector<Block> blocks_;
  std::size_t count_ = 0;
};

}  // namespace mklinks
