/*
 * Keeps exit procedures as handler objects on a heap list and calls them by destroying those
 * objects. InitExitChain saves the hook it finds and installs RunExitProcs; AddExitProc puts new
 * entries at the head; RunExitProcs empties the list from the head and then puts the saved hook
 * back. The list's ends and the saved hook share one state object, which is handed to
 * platform::ModuleData.
 */
#include "support/exit_chain.h"

#include <new>

#include "platform/data_segment.h"
#include "platform/heap.h"
#include "support/test_seam.h"

namespace support {
namespace {

struct ExitChainState {
  platform::ExitProc SavedExitHook;
  ListNode* ExitListHead;
  ListNode* ExitListTail;
};
ExitChainState state;
platform::ModuleData<ExitChainState> data(state);

}  // namespace

ListItem::ListItem() : field_a_(0), field_c_(1), field_d_(0) {}  // NOLINT: Node and field_b_ stay as they were
void ListItem::Hook1() {}
void ListItem::Hook2() {}
void ListItem::Hook3() {}
void ListItem::Hook4() {}
bool ListItem::Query(const void*) { return false; }
ListItem::~ListItem() noexcept(false) {}

ExitHandler::ExitHandler(platform::ExitProc proc) : Proc(proc) {}
ExitHandler::~ExitHandler() noexcept(false) { Proc(); }

void InitExitChain() {
  state.SavedExitHook = platform::ExitHook();
  platform::SetExitHook(&RunExitProcs);
}

void AddExitProc(platform::ExitProc proc) {
  auto* node = static_cast<ListNode*>(platform::HeapAlloc(sizeof(ListNode)));
  void* memory = platform::HeapAlloc(sizeof(ExitHandler));
  auto* handler = new (memory) ExitHandler(proc);
  node->Item = handler;
  handler->Node = node;
  InsertFirst(state.ExitListHead, state.ExitListTail, node);
}

void InsertFirst(ListNode*& head, ListNode*& tail, ListNode*& node) {
  node->Prev = nullptr;
  if (tail == nullptr) {
    head = node;
    tail = node;
    node->Next = nullptr;
  } else {
    // With A alone in the list, inserting B gives head B, B's Next A and A's Prev B; the tail
    // stays A.
    node->Next = head;
    head->Prev = node;
    head = node;
  }
}

void DisposeAll(ListNode*& head, ListNode*& tail) {
  ListNode* current = head;
  while (current != nullptr) {
    // Read before the node is freed below, since its Next is gone afterwards.
    ListNode* next = current->Next;
    ListItem* item = current->Item;
    // The procedure may end the program; the entry is then left as it is, as the
    // chain is never used again.
    item->~ListItem();
    // The size must match the one AddExitProc allocated, so every item in the list has to be an
    // ExitHandler.
    platform::HeapFree(item, sizeof(ExitHandler));
    current->Item = nullptr;
    platform::HeapFree(current, sizeof(ListNode));
    current = next;
  }
  head = nullptr;
  tail = nullptr;
}

void RunExitProcs() {
  DisposeAll(state.ExitListHead, state.ExitListTail);
  platform::SetExitHook(state.SavedExitHook);
}

ListNode* ExitListHead() { return state.ExitListHead; }
ListNode* ExitListTail() { return state.ExitListTail; }

}  // namespace support
