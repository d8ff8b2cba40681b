// Room for the listing text of a walk over a remote tree: every level keeps
// its listing while the levels below it are listed, and together they stay
// within transport::kListingTextLimit, however deep or wide the tree.
#pragma once

#include <cstddef>
#include <string>

#include "transport/transfer_loops.h"

namespace vorsal::ops {

class ListingRoom {
 public:
  // What the next listing may take.
  std::size_t Left() const { return transport::kListingTextLimit - held_; }
  // Counts a received listing until its level ends (with the guard below).
  std::size_t Hold(const std::string& text) {
    held_ += text.capacity();
    return text.capacity();
  }
  void Release(std::size_t bytes) { held_ -= bytes; }

 private:
  std::size_t held_ = 0;
};

// Holds one level's listing in the room for the guard's lifetime.
class HeldListing {
 public:
  HeldListing(ListingRoom& room, const std::string& text) : room_(room), bytes_(room.Hold(text)) {}
  ~HeldListing() { room_.Release(bytes_); }
  HeldListing(const HeldListing&) = delete;
  HeldListing& operator=(const HeldListing&) = delete;

 private:
  ListingRoom& room_;
  std::size_t bytes_;
};

}  // namespace vorsal::ops
