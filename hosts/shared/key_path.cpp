/*
 * Collects key input between frame points and turns it into keyboard bytes when Deliver runs,
 * keeping a copy of what was queued under its frame number. Escape overrides the rest: once its
 * make is queued, later input is ignored.
 */
#include "hosts/shared/key_path.h"

#include "hosts/shared/scancode_set1.h"
#include "platform/frame_clock.h"
#include "platform/keyboard_controller.h"

namespace hosts {

void KeyPath::KeyDown(std::uint16_t hid_usage, bool repeat) {
  if (!escape_sent_) events_.push_back({hid_usage, true, repeat});
}

void KeyPath::KeyUp(std::uint16_t hid_usage) {
  if (!escape_sent_) events_.push_back({hid_usage, false, false});
}

void KeyPath::Set1Bytes(std::span<const std::uint8_t> bytes) {
  if (!escape_sent_) set1_.insert(set1_.end(), bytes.begin(), bytes.end());
}

void KeyPath::PressEscape() { escape_wanted_ = true; }

void KeyPath::queue(std::span<const std::uint8_t> bytes) {
  platform::QueueKeyboardBytes(bytes);
  const std::uint32_t frame = platform::FramesDrawn();
  if (delivered_.empty() || delivered_.back().frame != frame) delivered_.push_back({frame, {}});
  delivered_.back().bytes.insert(delivered_.back().bytes.end(), bytes.begin(), bytes.end());
}

void KeyPath::Deliver() {
  if (escape_sent_) return;
  if (escape_wanted_) {
    // Waiting events are dropped first, so a release held back earlier cannot follow the Esc make.
    events_.clear();
    set1_.clear();
    const std::uint8_t escape[] = {kEscMake};
    queue(escape);
    escape_sent_ = true;
    return;
  }
  if (!set1_.empty()) {
    queue(set1_);
    set1_.clear();
  }
  bool made = false;
  auto event = events_.begin();
  for (; event != events_.end(); ++event) {
    // With A down and A up in one batch, the make is queued now and the loop stops at the release,
    // which becomes the first event of the next Deliver.
    if (!event->down && made) break;
    const Set1Key* key = FindSet1Key(event->hid_usage);
    if (key == nullptr) continue;
    if (event->down) {
      if (event->repeat && key->no_repeat) continue;
      queue(key->Make());
      made = true;
    } else if (!key->Break().empty()) {
      queue(key->Break());
    }
  }
  events_.erase(events_.begin(), event);
}

}  // namespace hosts
