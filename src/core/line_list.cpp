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
    // The blocks grow from small to kBlockSize, so that a few lines given
    // as arguments cost a few pages, not a whole block.
    std::size_t grown = blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, 2 * blocks_.back().capacity);
    Block block;
    block.capacity = std::max(grown, needed);
    block.bytes.reset(new char[block.capacity]);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  char* at = block.bytes.get() + block.used;
  for (std::size_t i = 0; i < prefixLength; ++i) at[i] = static_cast<char>(prefix[i]);
  if (!line.empty()) std::memcpy(at + prefixLength, line.data(), line.size());
  block.used += needed;
  ++count_;
}

}  // namespace mklinks
