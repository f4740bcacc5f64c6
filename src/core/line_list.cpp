#include "core/line_list.h"

#include <algorithm>
#include <cstring>

namespace mklinks {

void LineList::Append(std::string_view line) {
  unsigned char prefix[10];
  std::size_t prefixLength = 0;
  std::size_t length = line.size();
  do {
    unsigned char byte = length & 0x7f;
    length >>= 7;
    if (length != 0) byte |= 0x80;
    prefix[prefixLength++] = byte;
  } while (length != 0);

  std::size_t needed = prefixLength + line.size();
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < needed) {
    Block block;
    block.capacity = std::max(kBlockSize, needed);
    block.bytes.reset(new char[block.capacity]);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  std::memcpy(block.bytes.get() + block.used, prefix, prefixLength);
  if (!line.empty()) std::memcpy(block.bytes.get() + block.used + prefixLength, line.data(), line.size());
  block.used += needed;
  ++count_;
}

}  // namespace mklinks
