// A host's key events on their way to the emulated keyboard: each key by its USB
// HID usage to its scan code set 1 bytes, delivered at the host's frame points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hosts {

// One per host. A host that takes key events from a window system or a browser
// hands them over as it takes them; a host whose keys come already in scan code
// set 1 (the terminal's decoder) hands those over; a host with no keys of its own
// (headless) only presses Escape. Each calls Deliver at each frame point.
class KeyPath {
 public:
  // A key went down; repeat marks the host's auto-repeat, which stands in for the
  // keyboard's typematic repeat (the make sent again), except for Pause and Print
  // Screen, which send theirs once per press. Keys not on the emulated board are
  // dropped.
  void KeyDown(std::uint16_t hid_usage, bool repeat);
  void KeyUp(std::uint16_t hid_usage);

  // Bytes already in scan code set 1, timed by their source (a tap's break comes
  // when the source lets the key up): queued as they are at the next Deliver. Not
  // mixed with KeyDown and KeyUp in one host.
  void Set1Bytes(std::span<const std::uint8_t> bytes);

  // Esc goes down and stays down, once: the host was asked to close or stop, and
  // the intro ends through its own shutdown. After it no key event reaches the
  // keyboard, so nothing can release Esc again.
  void PressEscape();

  // Queues with the keyboard controller, in order, the events taken since the last
  // frame point. On the PC each event would have interrupted the loop at its own
  // moment; here they come in a batch, so a key let go of in the same batch as a
  // key went down would never be seen down. That release, and every event after
  // it, waits for the next frame point instead. Called by the host at each frame
  // point, after taking its events.
  void Deliver();

  // Events taken but not yet delivered.
  bool Pending() const { return !events_.empty() || !set1_.empty(); }

  // The bytes queued with the keyboard at one frame point (platform::FramesDrawn
  // when they were queued), for a replay of the run up to now.
  struct Delivery {
    std::uint32_t frame;
    std::vector<std::uint8_t> bytes;
  };
  // Every byte queued so far, in order, one entry a frame point.
  const std::vector<Delivery>& Delivered() const { return delivered_; }

 private:
  struct Event {
    std::uint16_t hid_usage;
    bool down;
    bool repeat;
  };

  void queue(std::span<const std::uint8_t> bytes);

  std::vector<Event> events_;
  std::vector<Delivery> delivered_;
  std::vector<std::uint8_t> set1_;
  bool escape_wanted_ = false;
  bool escape_sent_ = false;
};

}  // namespace hosts
