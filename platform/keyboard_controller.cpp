/*
 * Models the keyboard as a byte queue, an output latch and a control-port register in one shared
 * state object. Queued bytes wait for a delivery point, which moves them one at a time into the
 * latch, raises the interrupt and calls the handler on vector 9; the handler reads the latch back
 * through the port functions. The loop goes on only after the handler has ended the interrupt,
 * otherwise the remaining bytes stay queued.
 */
#include "platform/keyboard_controller.h"

#include <deque>
#include <functional>
#include <vector>

#include "platform/interrupt_controller.h"
#include "platform/interrupt_vectors.h"
#include "platform/test_seam.h"

namespace platform {
namespace {

struct Controller {
  std::deque<std::uint8_t> queue;
  std::uint8_t output_latch = 0;
  std::uint8_t control_port = 0;
  std::uint32_t control_writes = 0;
  std::vector<std::uint8_t> control_log;
  bool delivering = false;
  std::function<void()> observer;
};
Controller kbc;
constexpr std::size_t kControlLogSize = 64;

}  // namespace

void QueueKeyboardBytes(std::span<const std::uint8_t> bytes) {
  kbc.queue.insert(kbc.queue.end(), bytes.begin(), bytes.end());
}

std::size_t PendingKeyboardBytes() { return kbc.queue.size(); }

void DeliverKeyboardBytes() {
  // A delivery point reached from inside the handler (it polls or writes ports)
  // must not start a second handler run: the first one is still in service.
  if (kbc.delivering) return;
  kbc.delivering = true;
  // Called before the queue is tested, so bytes the observer queues go out at this same point.
  if (kbc.observer) kbc.observer();
  while (!kbc.queue.empty() && !KeyboardIrqInService()) {
    kbc.output_latch = kbc.queue.front();
    kbc.queue.pop_front();
    RaiseKeyboardIrq();
    // With a null vector nothing ends the interrupt, so the loop stops after this byte.
    if (InterruptHandler handler = GetInterruptVector(kKeyboardVector); handler != nullptr) handler();
  }
  kbc.delivering = false;
}

void SetDeliveryPointObserver(std::function<void()> observer) { kbc.observer = std::move(observer); }

std::uint8_t KeyboardControllerIn(std::uint16_t port) {
  switch (port) {
    case kKeyboardDataPort: return kbc.output_latch;
    case kSystemControlPort: return kbc.control_port;
    case kKeyboardStatusPort: return kbc.queue.empty() ? 0x00 : 0x01;
    default: return 0xFF;
  }
}

void KeyboardControllerOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kKeyboardDataPort:
      if (value == kKeyboardResetCommand) {
        const std::uint8_t answer[] = {kKeyboardAck, kKeyboardSelfTestPassed};
        QueueKeyboardBytes(answer);
        // When the handler itself sends the reset, this call returns at once and the delivery loop
        // already running picks up the two answer bytes afterwards.
        DeliverKeyboardBytes();
      }
      break;
    case kSystemControlPort:
      kbc.control_port = value;
      ++kbc.control_writes;
      // Drops the oldest entry first, so the log never exceeds 64 bytes.
      if (kbc.control_log.size() == kControlLogSize) kbc.control_log.erase(kbc.control_log.begin());
      kbc.control_log.push_back(value);
      break;
    default:
      break;
  }
}

std::uint32_t SystemControlWrites() { return kbc.control_writes; }
std::span<const std::uint8_t> SystemControlWriteLog() { return kbc.control_log; }

void ResetKeyboardController() {
  // The observer is carried across the reset; everything else, queued bytes included, is lost.
  auto observer = std::move(kbc.observer);
  kbc = Controller{};
  kbc.observer = std::move(observer);
}

}  // namespace platform
