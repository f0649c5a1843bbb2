// The exit chain: procedures that put the machine back, run at program end
// whichever way the program ends, newest first.
//
// Entries are a doubly linked list of ListNode on the heap, each holding an
// ExitHandler; destroying the handler calls its procedure, so running the chain
// means destroying the list. InitExitChain puts RunExitProcs into the run time's
// exit hook and keeps what was there, which runs after every registered procedure.
#pragma once

#include <cstdint>

#include "platform/run_time.h"

namespace support {

struct ListNode;

// The base object of the list. Its virtual operations do nothing; nothing in the
// program calls slots 1 to 5.
class ListItem {
 public:
  ListItem();
  virtual void Hook1();
  virtual void Hook2();
  virtual void Hook3();
  virtual void Hook4();
  virtual bool Query(const void* ignored);
  // The destructors may end the program (a procedure that stops it), so they may throw
  // the run time's end of program.
  virtual ~ListItem() noexcept(false);

  ListNode* Node;  // left alone by the constructor; AddExitProc sets it

 private:
  [[maybe_unused]] std::uint8_t field_a_;  // set to 0 by the constructor
  [[maybe_unused]] std::uint8_t field_b_;  // left alone
  [[maybe_unused]] std::uint8_t field_c_;  // set to 1
  [[maybe_unused]] std::uint16_t field_d_; // set to 0
};

// Holds one registered procedure; its destructor calls it.
class ExitHandler : public ListItem {
 public:
  explicit ExitHandler(platform::ExitProc proc);
  ~ExitHandler() noexcept(false) override;

  platform::ExitProc Proc;
};

struct ListNode {
  ListItem* Item;  // null once the item has been destroyed
  ListNode* Prev;  // toward the head, the newer entries
  ListNode* Next;  // toward the tail, the older entries
};

// Program start-up, once, right after the run time.
void InitExitChain();

// Module start-ups: registers proc to run at program end. The entry comes from the
// heap: no room stops the program with run-time error 203.
void AddExitProc(platform::ExitProc proc);

// The run time calls it through the exit hook at program end.
void RunExitProcs();

// The list operations behind the two above; they test nothing.
void InsertFirst(ListNode*& head, ListNode*& tail, ListNode*& node);
void DisposeAll(ListNode*& head, ListNode*& tail);

}  // namespace support
